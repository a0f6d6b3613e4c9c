/*
 * Builds both messages as new strings in the constructors, so the key views passed in need not
 * outlive the call.
 */
#include "radix/errors.h"

#include <string>

namespace Radix {

DuplicateError::DuplicateError(std::string_view rest)
    : Exception("Duplicate trail found '" + std::string(rest) + "'") {}

SharedKeyError::SharedKeyError(std::string_view new_key, std::string_view existing_key)
    : Exception("Tried to place key '" + std::string(new_key) + "' at same level as '" +
                std::string(existing_key) + "'") {}

}  // namespace Radix
