/*
 * Rethrows the captured exception to read its what(); null or non-standard exceptions give the
 * fallback text.
 */
#include "Utilities/ExceptionText.h"

namespace pylonix {

std::string exceptionText(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace pylonix
