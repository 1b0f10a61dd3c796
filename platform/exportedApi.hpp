// SPDX-License-Identifier: MIT
// Read before every source of the platform (a forced include): the declarations of the
// platform's API, src/host/ and the control header, get default visibility, while the
// rest of the platform stays hidden. The version script then keeps the template code these
// headers pull in (Boost's, the standard library's) out of the exported list.
#pragma once

// The API names these only to hold pointers to them; they are the platform's own.
namespace foundation::msg_svc::exchange {
class __attribute__((visibility("hidden"))) Exchange;
class __attribute__((visibility("hidden"))) ReplySlot;
}  // namespace foundation::msg_svc::exchange

#pragma GCC visibility push(default)
#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/host/exchange.hpp>
#include <krprax/host/filesystem.hpp>
#include <krprax/host/frontend.hpp>
#include <krprax/host/http_client.hpp>
#include <krprax/host/i18n.hpp>
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>
#include <krprax/host/preferences.hpp>
#include <krprax/host/settings.hpp>
#include <krprax/host/webproxy.hpp>
#include <krprax/platform/control.hpp>
#pragma GCC visibility pop
