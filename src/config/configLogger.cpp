#include "config/configLogger.hpp"

namespace prax::detail {

const foundation::core::log::diagnostic_logger configLogger("prax_config");

}  // namespace prax::detail
