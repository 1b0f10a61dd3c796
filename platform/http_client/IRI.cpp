// SPDX-License-Identifier: MIT
#include "host/http_client.hpp"

#include <utility>

namespace foundation::network {

IRI::IRI(std::u16string text) : text_(std::move(text)) {}

}  // namespace foundation::network
