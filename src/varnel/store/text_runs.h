#pragma once
// Many short texts kept one after another in one buffer, each ending where
// the next begins: thousands of paths or keys in two allocations rather
// than one for each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct Text_Runs {
  std::string text;
  std::vector<size_t> ends;  // of each text in `text`

  size_t size() const { return ends.size(); }
  std::string_view operator[](size_t k) const {
    const size_t begin = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(begin, ends[k] - begin);
  }
  void reserve(size_t bytes, size_t count) {
    text.reserve(bytes);
    ends.reserve(count);
  }
  // Ends the text appended to `text` since the last one ended.
  void close() { ends.push_back(text.size()); }
  void push(std::string_view t) {
    text += t;
    close();
  }
};

}  // namespace varnel
