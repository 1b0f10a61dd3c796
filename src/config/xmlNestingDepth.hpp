#pragma once

#include <string>

namespace prax::detail {

// How deeply the text's elements nest, by one linear pass that never recurses. It skips
// comments, CDATA, processing instructions and declarations as Boost.PropertyTree's XML
// reader does; where it and the reader could disagree it counts deeper, never shallower,
// so a document that passes cannot make the recursive reader go deeper.
std::size_t xmlNestingDepth(const std::string& text);

}  // namespace prax::detail
