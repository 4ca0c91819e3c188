#include "KvRuntimeError.h"

#include <cstdio>
#include <string>
#include <typeinfo>

#include "function.h"

KvRuntimeError::~KvRuntimeError() {}

const char* KvRuntimeError::what() const noexcept { return m_strText.c_str(); }

namespace {

[[noreturn]] void reportAndThrow(const char* msg) {
    std::string text("SafePointer Report:");
    text += typeid(function_obj_base<int>).name();
    text += ' ';
    if (msg != nullptr) text += msg;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Nothing catches the exception, so the report must be out before the process may end.
    std::fflush(stdout);
    throw KvRuntimeError(text);
}

}  // namespace

void throw_error(const char* msg) { reportAndThrow(msg); }

void throw_error2(const char* msg) { reportAndThrow(msg); }
