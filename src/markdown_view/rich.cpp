// The rich text of a block's inline spans (faces, inks, links, chips, the
// search marks) and the link activations of the labels that show it.
#include <algorithm>

#include "absl/container/flat_hash_map.h"
#include "markdown_view/markdown_view.h"

namespace markdown_view {

using markdown::Inline_Flag;
using markdown::Inline_Flags;

namespace {

struct Mark_Source {
  View* view = nullptr;
  int64_t block = 0;
};

std::span<const ui::Rich_Range> mark_ranges(void* user, std::string_view text) {
  auto* source = static_cast<Mark_Source*>(user);
  return source->view->marks(source->view->doc, source->block, text, source->view->user, source->view->ctx);
}

// Lays the view's marks over the spans of one block's text.
std::span<const ui::Rich_Span> marked(View* view, int64_t block, std::string_view text,
                                      std::span<const ui::Rich_Span> spans) {
  if (!view->marks) return spans;
  auto* source = frame_array<Mark_Source>(view->ctx, 1).data();
  *source = {view, block};
  const ui::Rich_Marker marker{mark_ranges, source};
  return ui::rich_spans_mark(view->ctx, &marker, text, spans);
}

bool code_link_target(View* view, std::string_view text, std::string_view* target) {
  *target = {};
  return view->code_link && view->code_link(text, view->user, target);
}

ui::Rich_Style span_style(Inline_Flags flags, bool bold, bool low) {
  ui::Rich_Style s;
  const bool strong = flags.has(Inline_Flag::Strong);
  const bool italic = flags.has(Inline_Flag::Emphasis) || flags.has(Inline_Flag::Image);
  if (flags.has(Inline_Flag::Code)) {
    s.face = bold || strong ? ui::Rich_Face::Code_Bold : ui::Rich_Face::Code;
    s.chip = true;
  } else if (strong) {
    s.face = italic ? ui::Rich_Face::Bold_Italic : ui::Rich_Face::Bold;
  } else if (italic) {
    s.face = bold ? ui::Rich_Face::Bold_Italic : ui::Rich_Face::Italic;
  } else {
    s.face = bold ? ui::Rich_Face::Bold : ui::Rich_Face::Regular;
  }
  if (flags.has(Inline_Flag::Strike)) s.decorations.set(ui::Rich_Decoration::Strike);
  s.ink = low ? ui::Rich_Ink::Low : ui::Rich_Ink::Text;
  return s;
}

void as_link(ui::Rich_Style* s, int64_t number) {
  s->ink = ui::Rich_Ink::Link;
  s->decorations.set(ui::Rich_Decoration::Underline);
  s->link = number;
}

// The link numbers of one block, given span by span in order: a document
// link keeps the number it got where its index first occurred, a code link
// that the hook accepts takes a new number every time. The links of a block
// are made while its text is parsed, so their indices lie close together:
// numbers are kept in an array over that range (in the frame arena), or in a
// map where the range is far wider than the spans; either way a block of many
// links stays linear in its spans.
struct Link_Numbering {
  int64_t lowest = 0;                       // the document link index of dense[0]
  std::span<int64_t> dense;                 // by index from `lowest`; 0: no number yet
  absl::flat_hash_map<int64_t, int64_t> by_link;  // document link index -> number, without `dense`
  int64_t count = 0;
};

bool document_link(const markdown::Span& span) { return span.flags.has(Inline_Flag::Link) && span.link > 0; }

Link_Numbering link_numbering(View* view, std::span<const markdown::Span> spans) {
  Link_Numbering numbering;
  bool any = false;
  int64_t lowest = 0, highest = 0;
  for (const markdown::Span& span : spans) {
    if (!document_link(span)) continue;
    lowest = any ? std::min(lowest, span.link) : span.link;
    highest = any ? std::max(highest, span.link) : span.link;
    any = true;
  }
  if (any && highest - lowest < 2 * int64_t(spans.size()) + 16) {
    numbering.lowest = lowest;
    numbering.dense = frame_array<int64_t>(view->ctx, highest - lowest + 1);
  }
  return numbering;
}

struct Link_Number {
  int64_t number = 0;  // 0: the span is no link
  bool first = false;  // the number is new: its destination joins the links
  bool code = false;   // a code link, whose destination is `code_target`
  std::string_view code_target;
};

Link_Number link_number(View* view, std::string_view text, const markdown::Span& span, Link_Numbering* numbering) {
  Link_Number out;
  if (document_link(span)) {
    const int64_t at = span.link - numbering->lowest;
    if (!numbering->dense.empty() && at >= 0 && at < int64_t(numbering->dense.size())) {
      int64_t& number = numbering->dense[size_t(at)];
      out.first = number == 0;
      if (out.first) number = ++numbering->count;
      out.number = number;
    } else {
      auto [entry, fresh] = numbering->by_link.try_emplace(span.link, numbering->count + 1);
      if (fresh) numbering->count++;
      out.number = entry->second;
      out.first = fresh;
    }
  } else if (span.flags.has(Inline_Flag::Code) && !span.flags.has(Inline_Flag::Link) &&
             code_link_target(view, text.substr(size_t(span.start), size_t(span.end - span.start)),
                              &out.code_target)) {
    out.number = ++numbering->count;
    out.first = out.code = true;
  }
  return out;
}

}  // namespace

ui::Rich_Text rich_for(View* view, int64_t block, ui::Text_Style style, bool bold, bool low) {
  const markdown::Document& doc = *view->doc;
  const std::string_view text = markdown::block_text(doc, block);
  const std::span<const markdown::Span> spans = markdown::block_spans(doc, block);

  // A run per span, and with plain runs one per gap before a span and after
  // the last: no more room than that, as the arena clears all it gave out.
  const bool plain_runs = bold || low || view->style_run;
  const int64_t capacity = plain_runs ? 2 * int64_t(spans.size()) + 1 : int64_t(spans.size());
  std::span<ui::Rich_Span> runs = frame_array<ui::Rich_Span>(view->ctx, capacity);
  std::span<std::string_view> links = frame_array<std::string_view>(view->ctx, std::max<int64_t>(4, int64_t(spans.size())));
  int64_t run_count = 0;
  Link_Numbering numbering = link_numbering(view, spans);

  auto append_run = [&](int64_t start, int64_t end, Inline_Flags flags, ui::Rich_Style s) {
    if (view->style_run) view->style_run(view->doc, block, flags, &s, view->user);
    runs[size_t(run_count++)] = ui::Rich_Span{start, end, s};
  };
  auto plain = [&](int64_t start, int64_t end) {
    if (plain_runs && end > start) append_run(start, end, {}, span_style({}, bold, low));
  };

  int64_t at = 0;
  for (const markdown::Span& span : spans) {
    plain(at, span.start);
    ui::Rich_Style s = span_style(span.flags, bold, low);
    const Link_Number link = link_number(view, text, span, &numbering);
    if (link.first)
      links[size_t(link.number - 1)] = link.code ? link.code_target : doc.links[size_t(span.link - 1)].destination;
    if (link.number) as_link(&s, link.number);
    append_run(span.start, span.end, span.flags, s);
    at = std::max(at, span.end);
  }
  plain(at, int64_t(text.size()));

  ui::Rich_Text rich;
  rich.text = text;
  rich.spans = marked(view, block, text, runs.first(size_t(run_count)));
  rich.links = links.first(size_t(numbering.count));
  rich.block = style;
  rich.line_height = style == ui::Text_Style::Body ? view->theme.body_line_height : 0;
  return rich;
}

ui::Rich_Text code_rich(View* view, int64_t block) {
  const markdown::Block& b = view->doc->blocks[size_t(block)];
  ui::Rich_Text rich;
  rich.text = markdown::block_text(*view->doc, block);
  rich.block = ui::Text_Style::Code;
  rich.line_height = view->theme.code_line_height;
  if (b.kind == markdown::Block_Kind::Code && view->highlight)
    rich.spans = view->highlight(code_language(b.info), rich, view->user, view->ctx);
  rich.spans = marked(view, block, rich.text, rich.spans);
  return rich;
}

std::string_view code_language(std::string_view info) {
  const size_t end = info.find_first_of(" \t{");
  return end == std::string_view::npos ? info : info.substr(0, end);
}

void take_link_activation(View* view, ui::Rich_Label* label, int64_t block) {
  for (ui::Rich_Link* link : label->links) {
    if (link->element.id == 0) continue;
    if (!ui::event_take(view->ctx, link->element.id, ui::Frame_Event_Kind::Activated)) continue;
    if (view->activated) continue;
    view->activated = true;
    view->activated_destination = link->destination;
    view->activated_title = rich_link_title(view, block, link->index);
    view->activated_block = block;
  }
}

std::string_view rich_link_title(View* view, int64_t block, int64_t number) {
  const markdown::Document& doc = *view->doc;
  const std::string_view text = markdown::block_text(doc, block);
  const std::span<const markdown::Span> spans = markdown::block_spans(doc, block);
  Link_Numbering numbering = link_numbering(view, spans);
  for (const markdown::Span& span : spans) {
    const Link_Number link = link_number(view, text, span, &numbering);
    if (!link.first || link.number != number) continue;
    return link.code ? std::string_view{} : doc.links[size_t(span.link - 1)].title;
  }
  return {};
}

}  // namespace markdown_view
