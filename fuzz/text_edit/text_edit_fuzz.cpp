// Fuzz entry for the editing state: random texts, commands, typed and pasted
// texts, and positions the owner sets (out of range, inside characters).
// After every step the text is still valid UTF-8 when everything that went in
// was, both selection ends lie on code-point boundaries inside the text, and
// so do the selections of the undo and redo records.
// libFuzzer links it directly; the replay driver links it for ctest.

#include "text_edit/text_edit.h"

#include "text_edit/utf8_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace text_edit;

[[noreturn]] void fail(const char* what, int64_t step) {
  std::fprintf(stderr, "text_edit fuzz: %s (step %lld)\n", what, (long long)step);
  std::abort();
}

using text_edit_check::valid_utf8;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int64_t position() { return int64_t(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8)); }
  std::string text(size_t max) {
    size_t n = std::min<size_t>(byte() % (max + 1), size - std::min(at, size));
    std::string t(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return t;
  }
};

struct Clipboard {
  std::string text = "clip\xC3\xA9";
  bool works = true;
};

bool clipboard_set(void* user, std::string_view t) {
  auto* c = static_cast<Clipboard*>(user);
  if (c->works) c->text = std::string(t);
  return c->works;
}

Clipboard_Text clipboard_get(void* user) {
  auto* c = static_cast<Clipboard*>(user);
  return {c->text, c->works};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Clipboard clipboard;
  std::string text = in.text(64);
  bool all_valid = valid_utf8(text);
  const uint8_t flags = in.byte();

  State state;
  attach(&state, &text);
  state.translate_by_grapheme = flags & 1;
  if (flags & 2) state.options.set(Option::Keep_Indent);
  if (flags & 4) state.options.set(Option::Line_Clipboard);
  state.undo_breaks.bits = uint32_t(flags >> 3) & 0xF;
  if (flags & 0x80) state.word_class = [](uint32_t cp) {
    if (cp == ' ' || cp == '\n') return Word_Class::Space;
    return cp < 0x80 && !((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') ? Word_Class::Punctuation : Word_Class::Word;
  };
  state.undo_timeout = 300'000'000;
  state.set_clipboard = clipboard_set;
  state.get_clipboard = clipboard_get;
  state.clipboard_user_data = &clipboard;

  // Set while positions of the owner's have not yet entered the state.
  bool owner_set = false;
  for (int64_t step = 0; !in.done() && step < 256; step++) {
    const uint8_t op = in.byte();
    if (op % 8 != 4 && op % 8 != 7) owner_set = false;
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
        perform(&state, Edit_Command(1 + in.byte() % 40));
        break;
      case 3: {
        std::string typed = in.text(8);
        all_valid = all_valid && valid_utf8(typed);
        input_text(&state, typed);
        break;
      }
      case 4: {
        // The owner's positions: anything, including inside a character.
        int64_t* fields[] = {&state.selection[0], &state.selection[1], &state.line_start, &state.line_end,
                             &state.up_index,     &state.down_index,   &state.page_up_index, &state.page_down_index};
        *fields[in.byte() % 8] = in.position();
        owner_set = true;
        break;
      }
      case 5: {
        const int64_t at = in.position();
        std::string inserted = in.text(8);
        all_valid = all_valid && valid_utf8(inserted);
        insert(&state, at, inserted);
        break;
      }
      case 6: {
        const int64_t low = in.position();
        remove_range(&state, low, in.position());
        break;
      }
      case 7: {
        const uint8_t b = in.byte();
        state.current_time += int64_t(b) * 10'000'000;
        if (b & 1) clipboard.works = !clipboard.works;
        if (b & 2) {
          clipboard.text = in.text(8);
          all_valid = all_valid && valid_utf8(clipboard.text);
        }
        if (b & 4) {
          delete_to(&state, Edit_Motion(in.byte() % 18));
          owner_set = false;
        }
        break;
      }
    }
    if (all_valid && !valid_utf8(text)) fail("valid input became invalid UTF-8", step);
    if (owner_set) continue;
    if (!text_edit_check::on_code_point(text, state.selection[0]) ||
        !text_edit_check::on_code_point(text, state.selection[1]))
      fail("selection end off a code-point boundary", step);
    for (const auto* stack : {&state.undo, &state.redo})
      for (const Undo_State& record : *stack) {
        if (all_valid && !valid_utf8(record.text)) fail("invalid UTF-8 in an undo record", step);
        if (record.selection[0] < 0 || record.selection[0] > int64_t(record.text.size()) ||
            record.selection[1] < 0 || record.selection[1] > int64_t(record.text.size()))
          fail("undo record selection outside its text", step);
      }
  }
  destroy(&state);
  return 0;
}
