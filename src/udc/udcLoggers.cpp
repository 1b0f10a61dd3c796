#include "udc/udcLoggers.hpp"

namespace prax::detail {

const foundation::core::log::diagnostic_logger udcLogger("prax");
const foundation::core::log::diagnostic_logger udcFunctionLogger("prax_function");

}  // namespace prax::detail
