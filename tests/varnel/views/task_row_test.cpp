// Task rows and cards: the caption's text and line, goal progress, waits,
// titles and their lines, the number column, closed cards, the keyboard-only
// ring, and reference pictures of rows and cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "renderer/embedded_fonts.h"
#include "text/utf8.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "varnel/paint_fixture.h"
#include "varnel/views/common/task_row.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;
using varnel_test::project_from;
using varnel_test::Task_Spec;

constexpr int64_t now_ns = 1'767'268'800'000'000'000;  // 2026-01-01T12:00:00Z

struct Task_Row_Test : Paint_Fixture {
  Task_Row* row = nullptr;
  // The row in a column 420 px wide.
  void make(const Project& project, size_t index, bool card = false, Row_Readiness readiness = {},
            bool selected = false) {
    pass([&](ui::Element* root) {
      ui::Panel* column = ui::panel_make(root, "column", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
      column->element.control.get_width = [](ui::Element*) -> int64_t { return 420; };
      row = task_row_make(&column->element, "task-row", project, project.tasks[index], selected, now_ns, card,
                          card ? 48 : task_id_width(&d.ctx, project), readiness, Date_Format::ISO);
    });
  }
};

TEST_F(Task_Row_Test, CaptionTextInItsOrder) {
  Project p = project_from("app", {{.id = 3, .status = "done"}, {.id = 5, .hardness = "medium", .area = "ui"}});
  p.tasks[1].fields.blocked_by = {3, 7};
  make(p, 1, false, {false, 2});
  EXPECT_EQ(row->caption.waits.count, 1);
  EXPECT_EQ(row->caption.waits.data[0], "7");
  EXPECT_EQ(row->caption_text, "blocked by 7 \u00b7 unblocks 2 \u00b7 medium \u00b7 ui");

  // An id only an archived task carries still waits.
  Project q = project_from("app", {{.id = 5}});
  q.archived.push_back(varnel_test::task_from({.id = 9, .status = "done"}));
  q.tasks[0].fields.blocked_by = {9};
  make(q, 0);
  EXPECT_EQ(row->caption_text, "blocked by 9");
  // A load error comes first; running reads its elapsed time and branch.
  q.tasks[0].error = "The file has no --- frontmatter.";
  q.tasks[0].fields.blocked_by = {};
  q.tasks[0].fields.running = "2026-01-01T11:00:00Z";
  q.tasks[0].fields.branch = "fix/login";
  make(q, 0, false, {true, 0});
  EXPECT_EQ(row->caption_text, "unreadable frontmatter \u00b7 running 1h 0m on fix/login \u00b7 can start");
  EXPECT_EQ(row->caption.running, "running 1h 0m");
}

TEST_F(Task_Row_Test, GoalProgressSkipsCanceledMembers) {
  Project p = project_from("app", {{.id = 1}, {.id = 2, .status = "canceled"}, {.id = 3, .status = "done"},
                                   {.id = 4}, {.id = 5}});
  p.tasks[0].is_goal = true;
  for (size_t i = 1; i < 5; ++i) p.tasks[i].goal = 1;
  p.tasks[3].fields.running = "2026-01-01T11:59:00Z";
  make(p, 0);
  EXPECT_EQ(row->caption.progress.done, 1);
  EXPECT_EQ(row->caption.progress.total, 3);
  EXPECT_EQ(row->caption.progress.running, 1);
  EXPECT_EQ(row->caption_text.substr(0, 39), "goal \u00b7 1 of 3 done \u00b7 1 running");
}

TEST_F(Task_Row_Test, RunningWithABranchPaintsOnlyTheDotTextAndBranch) {
  Project p = project_from("app", {{.id = 4, .hardness = "hard", .area = "ui"}});
  p.tasks[0].fields.running = "2026-01-01T11:30:00Z";
  p.tasks[0].fields.branch = "feat/x";
  make(p, 0, false, {true, 3});
  clear();
  d.paint();
  std::vector<std::string> t = texts();
  EXPECT_EQ(t, (std::vector<std::string>{"4", "Task 4", "running 30m", "feat/x"}));
  EXPECT_EQ(text_command("running 30m")->primary_color, app_palette.accent_ink);
  EXPECT_EQ(text_command("running 30m")->font_asset_id, varnel_test::face_id(renderer::Face::Sans_Bold));
  EXPECT_EQ(text_command("feat/x")->font_asset_id, varnel_test::face_id(renderer::Face::Mono));
  // The branch alone when not running.
  p.tasks[0].fields.running.clear();
  make(p, 0, false, {true, 3});
  clear();
  d.paint();
  EXPECT_EQ(texts(), (std::vector<std::string>{"4", "Task 4", "feat/x"}));
}

TEST_F(Task_Row_Test, WaitsTextCountsWhatDoesNotFit) {
  pass([](ui::Element*) {});
  std::string_view six[] = {"1", "2", "3", "4", "5", "6"};
  ui::Text_Font font{renderer::Face::Sans, ui::Spacing_Size::XS};
  auto width = [&](std::string_view s) {
    return renderer::text_size(&d.renderer, font.face, s, float(d.ctx.theme.font_size[font.size])).width;
  };
  EXPECT_EQ(waits_text(&d.ctx, six, 1000), "waits on 1, 2, 3, 4, 5, 6");
  int64_t three = width("waits on 1, 2, 3 +3");
  EXPECT_EQ(waits_text(&d.ctx, six, three), "waits on 1, 2, 3 +3");
  EXPECT_EQ(waits_text(&d.ctx, six, three - 1), "waits on 1, 2 +4");
  std::string_view cut = waits_text(&d.ctx, six, width("waits on 1 +5") - 1);
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_LE(width(cut), width("waits on 1 +5") - 1);
  EXPECT_EQ(waits_text(&d.ctx, {}, 100), "");

  // Many ids: the most that fit, found far from the end of the list.
  std::vector<std::string> ids;
  for (int i = 1; i <= 40; ++i) ids.push_back(std::to_string(i));
  std::vector<std::string_view> forty(ids.begin(), ids.end());
  const int64_t twelve = width("waits on 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 +28");
  EXPECT_EQ(waits_text(&d.ctx, forty, twelve), "waits on 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 +28");
  EXPECT_EQ(waits_text(&d.ctx, forty, twelve - 1), "waits on 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 +29");
  // Ids beyond those kept are counted with the rest.
  EXPECT_EQ(waits_text(&d.ctx, six, 1000, 199994), "waits on 1, 2, 3, 4, 5, 6 +199994");
}

TEST_F(Task_Row_Test, AHeaderOfManyBlockersKeepsTheirCountNotTheirIds) {
  Project p = project_from("app", {{.id = 1}, {.id = 2, .status = "done"}});
  for (int64_t id = 2; id < 200002; ++id) p.tasks[0].fields.blocked_by.push_back(id);
  make(p, 0);
  // All but the closed task 2 wait; only the first are kept as texts.
  EXPECT_EQ(row->caption.waits.count, task_waits_kept);
  EXPECT_EQ(row->caption.waits.data[0], "3");
  EXPECT_EQ(row->caption.waits_more, 199999 - task_waits_kept);
  EXPECT_TRUE(row->caption_text.starts_with("blocked by 3, 4, 5, ")) << row->caption_text.substr(0, 40);
  EXPECT_TRUE(row->caption_text.ends_with(", 1002 +198999")) << row->caption_text.substr(row->caption_text.size() - 40);
  clear();
  d.paint();
  bool shown = false;
  for (const std::string& t : texts())
    if (t.starts_with("waits on 3, 4, ")) {
      shown = true;
      EXPECT_LT(t.size(), 400u) << t;
      EXPECT_TRUE(t.ends_with(" +" + std::to_string(199999 - (std::count(t.begin(), t.end(), ',') + 1)))) << t;
    }
  EXPECT_TRUE(shown);
}

TEST_F(Task_Row_Test, TitleLines) {
  pass([](ui::Element*) {});
  ui::Text_Font font{renderer::Face::Sans_Bold, ui::Spacing_Size::MD};
  auto width = [&](std::string_view s) {
    return renderer::text_size(&d.renderer, font.face, s, float(d.ctx.theme.font_size[font.size])).width;
  };
  auto lines = [&](std::string_view title, int64_t w, int64_t n) {
    Text_List l = title_lines(&d.ctx, font, title, w, n);
    return std::vector<std::string>(l.data, l.data + l.count);
  };
  EXPECT_EQ(lines("  Fix the login form  ", 1000, 2), std::vector<std::string>{"Fix the login form"});
  EXPECT_EQ(lines("   ", 1000, 2), std::vector<std::string>{});
  // The lines run from the first word to the last however much white
  // space surrounds them: more than a row shows, of blanks, tabs and wider
  // spaces.
  for (const std::string& lead : {std::string(7, ' '), std::string(9, ' '), std::string(100000, ' '),
                                  std::string(50000, '\t') + std::string(50001, ' '),
                                  "\u3000\u00a0 \n" + std::string(4096, ' ') + "\u2003"}) {
    const std::string title = lead + "Fix the login form" + lead.substr(0, 9) + "\u3000";
    EXPECT_EQ(lines(title, 1000, 2), std::vector<std::string>{"Fix the login form"}) << lead.size();
    EXPECT_EQ(title_line_count(&d.ctx, font, title, task_row_title_hash(title), 1000, 2), 1) << lead.size();
  }
  int64_t narrow = std::max(width("Fix the"), width("login form"));
  ASSERT_GT(width("Fix the login"), narrow);
  EXPECT_EQ(lines("Fix the login form", narrow, 2), (std::vector<std::string>{"Fix the", "login form"}));
  std::vector<std::string> two = lines("Fix the login form now", width("Fix the"), 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], "login\u2026");

  // One long word of two-byte letters: whole before the last line, cut by
  // whole letters on it.
  std::string word;
  for (int i = 0; i < 40; ++i) word += "\u00e9";
  EXPECT_EQ(lines(word + " x", 60, 2)[0], word);
  std::vector<std::string> last = lines(word, 60, 1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(last[0].ends_with("\u00e9\u2026")) << last[0];
  EXPECT_LE(width(last[0]), 60);
  // Nothing of the word fits: the ellipsis alone, or nothing.
  EXPECT_EQ(lines(word, width("\u2026"), 1), std::vector<std::string>{"\u2026"});
  EXPECT_EQ(lines(word, 1, 1), std::vector<std::string>{""});

  // A last line cut back by many words.
  std::string many = "Fix the";
  for (int i = 0; i < 30; ++i) many += " word";
  EXPECT_EQ(lines(many, width("Fix the\u2026"), 1), std::vector<std::string>{"Fix the\u2026"});
  // A title of 100 KB gives lines no longer than a row shows, of words or
  // of one word.
  std::string words;
  for (int i = 0; words.size() < 100000; ++i) words += "word" + std::to_string(i) + " ";
  for (const std::string& title : {words, std::string(100000, 'x')}) {
    std::vector<std::string> got = lines(title, 300, 2);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got[0].starts_with(title.substr(0, 4)));
    for (const std::string& line : got) EXPECT_LT(line.size(), 4096u);
  }
  EXPECT_TRUE(lines(words, 300, 2)[1].ends_with("\u2026"));
  EXPECT_LE(width(lines(words, 300, 2)[1]), 300);
}

// The lines of a title as the plain greedy scan makes them: each line but
// the last takes words while the start of the title with one more word fits,
// measuring every such start.
std::vector<std::string> scanned_title_lines(ui::Context* ctx, ui::Text_Font font, std::string_view title,
                                             int64_t max_width, int64_t max_lines) {
  constexpr size_t none = std::string_view::npos;
  const size_t cap = shown_bytes_max(max_width);
  const float size = float(ctx->theme.font_size[font.size]);
  auto fits = [&](std::string_view t) {
    return t.size() <= cap && renderer::text_size(ctx->renderer, font.face, t, size).width <= max_width;
  };
  std::vector<std::string> lines;
  std::string_view rest = text::trim_white_space(title_shown_part(title, max_width, max_lines));
  while (!rest.empty() && int64_t(lines.size()) < max_lines) {
    if (int64_t(lines.size()) == max_lines - 1) {
      lines.emplace_back(last_title_line(ctx, font, rest, max_width, cap));
      break;
    }
    const size_t first = rest.find(' ');
    size_t line = first == none ? rest.size() : first;
    for (size_t at = first; at != none;) {
      const size_t next = rest.find(' ', at + 1);
      const size_t end = next == none ? rest.size() : next;
      if (end > at + 1) {
        if (!fits(rest.substr(0, end))) break;
        line = end;
      }
      at = next;
    }
    lines.emplace_back(code_point_prefix(rest.substr(0, line), cap));
    rest = text::trim_white_space(rest.substr(line));
  }
  return lines;
}

// A title of words of every kind, some kerned against their neighbours or a
// space, some in other scripts, marks, emoji and words wider than a line,
// between single, double and triple spaces. A word that starts with a mark
// the embedded fonts lack is narrower alone, in the fallback font, than
// after a space, whose font it takes.
std::string generated_title(std::mt19937& random) {
  static const char* const words[] = {
      "a", "I", "to", "of", "fix", "the", "login", "form", "AVATAR", "Typo", "WAVE", "Yo,", "T.", "refactor",
      "session", "credentials", "internationalisation", "401", "v2.3.1", "(draft)", "\u2014", "fi", "ffl",
      "na\u00efve", "\u00c6r\u00f8sk\u00f8bing", "caf\u00e9", "e\u0301", "\u0301x", "\u0308", "\u0334x", "\u05b4\u05d0", "\u6f22\u5b57",
      "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "\U0001f389", "\U0001f44d\U0001f3fd",
      "\U0001f468\u200d\U0001f469\u200d\U0001f467", "\u041f\u0440\u0438\u0432\u0435\u0442",
      "\u05e9\u05dc\u05d5\u05dd", "\u0645\u0631\u062d\u0628\u0627", "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"};
  std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1), percent(0, 99), count(1, 24), letters(20, 90);
  std::string title;
  if (percent(random) < 10) title += "  ";
  const int n = count(random);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      const int gap = percent(random);
      title += gap < 80 ? " " : gap < 95 ? "  " : "   ";
    }
    if (percent(random) < 4) {
      title += std::string(size_t(letters(random)), "mwxil"[percent(random) % 5]);  // wider than a narrow line
    } else {
      title += words[pick(random)];
    }
  }
  if (percent(random) < 10) title += " ";
  return title;
}

TEST_F(Task_Row_Test, TitleLinesAreTheGreedyScansLines) {
  pass([](ui::Element*) {});
  // The same titles also with a fallback font, which draws what the
  // embedded ones lack and kerns and joins its own letters.
  renderer::Context with_fallback;
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::vector<uint8_t> fallback{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  renderer::Renderer_Options options = renderer::embedded_font_options();
  options.fallbacks.push_back(fallback);
  std::vector<renderer::Context*> renderers = {&d.renderer};
  if (!fallback.empty() && renderer::context_init(&with_fallback, options)) renderers.push_back(&with_fallback);

  const ui::Text_Font fonts[] = {{renderer::Face::Sans_Bold, ui::Spacing_Size::MD},
                                 {renderer::Face::Sans, ui::Spacing_Size::MD}};
  const int64_t widths[] = {24, 61, 118, 187, 260, 415};
  std::mt19937 random(42);
  int64_t compared = 0, broken = 0;
  for (int t = 0; t < 3000; ++t) {
    const std::string title = generated_title(random);
    d.ctx.renderer = renderers[size_t(t) % renderers.size()];
    const ui::Text_Font font = fonts[size_t(t / 2) % 2];
    const int64_t max_lines = 1 + int64_t(random() % 4);
    // Also at the widths either side of where the whole title fits one line.
    std::vector<int64_t> at(std::begin(widths), std::end(widths));
    if (const std::string_view trimmed = text::trim_white_space(title); !trimmed.empty()) {
      const int64_t whole = text_font_width(&d.ctx, font, trimmed);
      for (int64_t w : {whole - 1, whole, whole + 1})
        if (w > 0) at.push_back(w);
    }
    for (size_t w = 0; w < at.size(); ++w) {
      const int64_t width = at[w];
      const std::vector<std::string> want = scanned_title_lines(&d.ctx, font, title, width, max_lines);
      const Text_List got = title_lines(&d.ctx, font, title, width, max_lines);
      if (w < std::size(widths)) {
        ++compared;
        broken += want.size() > 1;
      }
      ASSERT_EQ(std::vector<std::string>(got.data, got.data + got.count), want)
          << "title \"" << title << "\" at " << width << " px, " << max_lines << " lines, face "
          << int(font.face) << ", renderer " << t % renderers.size();
      ASSERT_EQ(title_line_count(&d.ctx, font, title, task_row_title_hash(title), width, max_lines),
                int64_t(want.size()))
          << "title \"" << title << "\" at " << width << " px, " << max_lines << " lines";
    }
  }
  d.ctx.renderer = &d.renderer;
  renderer::context_destroy(&with_fallback);
  // Enough of them broken into lines for the table to mean something.
  EXPECT_GT(broken, compared / 2);
}

TEST(TaskRowTitle, FromTheFileNameWhenEmpty) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {{"0007-fix-login.md", "fix-login"}, {"0042.md", "0042"}, {"12_ _note.md", "note"}, {"plain.md", "plain"}};
  for (const Case& c : cases) {
    Task t;
    t.name = c.name;
    EXPECT_EQ(task_display_title(t), c.want) << c.name;
  }
}

TEST_F(Task_Row_Test, NumberColumnWidth) {
  pass([](ui::Element*) {});
  int64_t gap = d.ctx.theme.gap[ui::Spacing_Size::LG];
  EXPECT_EQ(task_id_width(&d.ctx, project_from("a", {{.id = 123456, .status = "done"}, {.id = 2}})), gap);
  EXPECT_EQ(task_id_width(&d.ctx, project_from("a", {{.id = 1234567890}})), 48);
  int64_t two = task_id_width(&d.ctx, project_from("a", {{.id = 7}, {.id = 42}}));
  EXPECT_GT(two, gap);
  EXPECT_LT(two, 48);
}

TEST_F(Task_Row_Test, ClosedCardsShowHowTheyEnded) {
  Project p = project_from("app", {{.id = 1, .status = "done", .area = "ui", .finished = "2026-01-02"},
                                   {.id = 2, .status = "canceled"},
                                   {.id = 3, .status = "done"}});
  make(p, 0, true);
  EXPECT_TRUE(row->closed);
  EXPECT_EQ(ui::child_height(&row->element), 74);
  clear();
  d.paint();
  EXPECT_NE(text_command("done 2026-01-02"), nullptr);
  EXPECT_EQ(text_command("Task 1")->font_asset_id, varnel_test::face_id(renderer::Face::Sans));
  make(p, 1, true);
  EXPECT_EQ(ui::child_height(&row->element), 54);
  clear();
  d.paint();
  ASSERT_NE(text_command("canceled"), nullptr);
  EXPECT_EQ(text_command("Task 2")->primary_color, app_palette.text_low);
  make(p, 2, true);
  clear();
  d.paint();
  EXPECT_NE(text_command("done "), nullptr);
  // Only cards are closed: a done list row is a plain row.
  make(p, 0, false);
  EXPECT_FALSE(row->closed);
}

TEST_F(Task_Row_Test, KeyboardOnlyRing) {
  Project p = project_from("app", {{.id = 1}});
  for (bool keyboard : {false, true}) {
    pass([&](ui::Element* root) {
      row = task_row_make(root, "task-1", p, p.tasks[0], false, now_ns, true, 48, {}, Date_Format::ISO);
    });
    d.ctx.focused_id = row->element.id;
    d.ctx.focus_from_keyboard = keyboard;
    clear();
    d.paint();
    EXPECT_EQ(count(renderer::Command_Kind::Rounded_Outline), keyboard ? 1 : 0) << keyboard;
  }
}

TEST_F(Task_Row_Test, HeightsFollowTheCaptionAndTitle) {
  Project p = project_from("app", {{.id = 1}, {.id = 2, .area = "ui"}, {.id = 3, .title = "A title long enough to wrap"}});
  make(p, 0);
  EXPECT_EQ(ui::child_height(&row->element), 39);
  EXPECT_EQ(ui::child_height_for(&row->element, 400), 39);
  make(p, 1);
  EXPECT_EQ(ui::child_height(&row->element), 59);
  make(p, 1, true);
  EXPECT_EQ(ui::child_height(&row->element), 62);  // values sit on a card's top line
  make(p, 2);
  EXPECT_EQ(ui::child_height_for(&row->element, 120 + row->id_width), 59);
}

TEST_F(Task_Row_Test, RowsAndCardsLookAsReviewed) {
  ASSERT_TRUE(d.fonts);
  d.viewport = {0, 760, 0, 470};
  state.value_colors = Value_Colors::Pills;
  Project p = project_from(
      "app", {{.id = 7, .title = "Add a dark theme that follows the system setting", .hardness = "easy", .area = "ui"},
              {.id = 8, .title = "Fix the login form", .area = "auth"},
              {.id = 12, .title = "Ship the release notes"},
              {.id = 14, .title = "Plan the next milestone"},
              {.id = 15, .title = "Broken header"},
              {.id = 3, .status = "done", .title = "Write the changelog", .area = "docs", .finished = "2026-01-02"},
              {.id = 4, .status = "canceled", .title = "Drop the old importer"}});
  p.tasks[1].fields.blocked_by = {12, 14};
  p.tasks[2].fields.running = "2026-01-01T11:15:00Z";
  p.tasks[2].fields.branch = "release/1.2";
  p.tasks[3].is_goal = true;
  p.tasks[0].goal = p.tasks[1].goal = 14;
  p.tasks[4].error = "bad";
  auto build = [&](ui::Element* root) {
    ui::Panel* columns = ui::panel_make(root, "columns", true, ui::Spacing_Size::XL, ui::Spacing_Size::XL);
    columns->element.flags.set(ui::Element_Flag::H_Fill);
    ui::Panel* list = ui::panel_make(&columns->element, "list", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
    list->element.control.get_width = [](ui::Element*) -> int64_t { return 400; };
    int64_t id_w = task_id_width(&d.ctx, p);
    for (size_t i = 0; i < 5; ++i) {
      Task_Row* r = task_row_make(&list->element, ui::context_frame_text(&d.ctx, {"row-", std::to_string(i)}), p,
                                  p.tasks[i], i == 1, now_ns, false, id_w, {i == 0, i == 0 ? int64_t(2) : 0},
                                  Date_Format::ISO);
      (void)r;
    }
    ui::Panel* cards = ui::panel_make(&columns->element, "cards", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
    cards->element.control.get_width = [](ui::Element*) -> int64_t { return 260; };
    for (size_t i : {size_t(0), size_t(2), size_t(5), size_t(6)})
      task_row_make(&cards->element, ui::context_frame_text(&d.ctx, {"card-", std::to_string(i)}), p, p.tasks[i],
                    false, now_ns, true, 48, {i == 0, 0}, Date_Format::ISO);
  };
  for (int i = 0; i < 40; ++i) pass(build);  // the running glow settles
  ui_test::expect_reference(d, "task-rows");
}

TEST_F(Task_Row_Test, HeightsOfRowsAndCardsWithTheirCaptionsAndLongTitles) {
  const std::string long_title =
      "Move every saved draft into the new store and keep the old one readable until the last client updates";
  Project p = project_from("app", {{.id = 1, .hardness = "easy"}, {.id = 2, .title = long_title}});
  struct Case {
    const char* what;
    size_t task;
    bool card;
    Row_Readiness readiness;
    int64_t width;  // 0: the height without a width
    int64_t height;
  };
  const Case cases[] = {
      {"list row with only a hardness", 0, false, {}, 0, 59},
      {"open card with only a hardness", 0, true, {}, 0, 62},
      {"open card that can start", 0, true, {true, 0}, 0, 82},
      {"open card unblocking others", 0, true, {false, 2}, 0, 82},
      {"list row cuts a long title to 2 lines", 1, false, {}, 200, 20 * 2 + 19},
      {"card wraps a long title to 4 lines", 1, true, {}, 200, 20 * 4 + 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(p, c.task, c.card, c.readiness);
    EXPECT_EQ(c.width ? ui::child_height_for(&row->element, c.width) : ui::child_height(&row->element), c.height);
  }
}

// A row's line counts kept from width to width (the list asks at two, a
// resize at many) give the heights a row measured afresh gives: a width a
// title was seen to fit one line at says nothing of a narrower one.
TEST_F(Task_Row_Test, HeightsKeptFromWidthToWidthAreTheFreshOnes) {
  pass([](ui::Element*) {});
  const ui::Text_Font font{renderer::Face::Sans_Bold, ui::Spacing_Size::MD};
  Project p = project_from("app", {{.id = 1, .title = "Fix the login form"},
                                   {.id = 2, .title = "Move every saved draft into the new store and keep the old one"},
                                   {.id = 3, .title = "Supercalifragilisticexpialidocious"},
                                   {.id = 4, .title = "   "}});
  for (const Row_Shape shape : {Row_Shape{false, false, 24}, Row_Shape{true, false, 0}, Row_Shape{true, true, 0}})
    for (const Task& task : p.tasks) {
      Row_Height_Facts facts = task_row_height_facts(&d.ctx, p, task);
      facts.title_hash = task_row_title_hash(facts.title);
      const int64_t whole = text_font_width(&d.ctx, font, text::trim_white_space(facts.title));
      Title_Count_Memo kept[2];
      // Wide, then either side of where the title fits (a row's title is
      // its width less the number column and padding; a card's less its own).
      for (int64_t extra : {900, 60, 0, 26, 24, 25, 27, 9, 8, 7, 1, 2000, 49, 48})
        for (int64_t width : {whole + extra, whole - extra + 30}) {
          if (width <= 0) continue;
          Title_Count_Memo fresh[2];
          ASSERT_EQ(task_row_height_at(&d.ctx, facts, shape, width, kept),
                    task_row_height_at(&d.ctx, facts, shape, width, fresh))
              << "title \"" << facts.title << "\" at " << width << ", card " << shape.card << ", closed "
              << shape.closed;
        }
    }
}

}  // namespace
}  // namespace varnel
