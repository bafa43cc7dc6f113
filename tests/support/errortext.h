#pragma once

#include <functional>
#include <string>

#include "error.h"

namespace testing_support {

// The message of the Error that f throws, or "(no error)".
inline std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const invoice::Error& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

}  // namespace testing_support
