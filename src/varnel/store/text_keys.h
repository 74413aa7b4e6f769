#pragma once
// Hash tables keyed by text, looked up by std::string_view without making a
// string: the hash and equality take any text, so a table of std::string
// keys answers a view as it is. (Abseil's own transparent hash takes its own
// string_view type, which is not std::string_view in the build installed
// here.)

#include <cstddef>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"

namespace varnel {

struct Text_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    return absl::Hash<absl::string_view>{}(absl::string_view(text.data(), text.size()));
  }
};

struct Text_Equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Keyed by owned texts (std::string) or by views of texts kept elsewhere
// (std::string_view); either is looked up by a view.
template <typename Key, typename Value>
using Text_Map = absl::flat_hash_map<Key, Value, Text_Hash, Text_Equal>;
template <typename Key>
using Text_Set = absl::flat_hash_set<Key, Text_Hash, Text_Equal>;

}  // namespace varnel
