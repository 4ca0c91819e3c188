/**
 * @file
 * @brief Exception of the safe pointer; nothing in the sensor library catches it.
 *
 * Header-only: the host framework copies function<int> bodies and so reaches this
 * throw path too, and must not need the library's own code for it.
 */
#ifndef SUPPORT_KV_RUNTIME_ERROR_H
#define SUPPORT_KV_RUNTIME_ERROR_H
#include <cstdio>
#include <exception>
#include <string>
#include <typeinfo>

template <typename R>
class function_obj_base;

/// The exception of SafePointer misuse; nothing in the library catches it.
class KvRuntimeError : public std::exception {
public:
    /// @param text What went wrong.
    explicit KvRuntimeError(const std::string& text) : m_strText(text) {}
    /// @param text What went wrong; a null pointer gives an empty text.
    explicit KvRuntimeError(const char*& text) : m_strText(text ? text : "") {}
    ~KvRuntimeError() override {}
    /// @return The text.
    const char* what() const noexcept override { return m_strText.c_str(); }

private:
    std::string m_strText;
};

namespace kvruntimeerror {

// The report names the callable holder's type, as the host's copy of this code does
// (a template, so the holder, declared by function.h, is complete where it is used).
template <typename Holder = function_obj_base<int> >
[[noreturn]] void reportAndThrow(const char* msg) {
    std::string text("SafePointer Report:");
    text += typeid(Holder).name();
    text += ' ';
    if (msg != nullptr) text += msg;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Nothing catches the exception, so the report must be out before the process may end.
    std::fflush(stdout);
    throw KvRuntimeError(text);
}

}  // namespace kvruntimeerror

/// Prints "SafePointer Report:<type> <msg>" to standard output and throws it as a
/// KvRuntimeError; SafePointer reports construction from a null pointer with it.
/// @tparam Holder The type the report names.
/// @param msg What went wrong.
template <typename Holder = function_obj_base<int> >
[[noreturn]] void throw_error(const char* msg) {
    kvruntimeerror::reportAndThrow<Holder>(msg);
}
/// The same report and exception as throw_error(); SafePointer reports a reference
/// count that is already released with it.
/// @tparam Holder The type the report names.
/// @param msg What went wrong.
template <typename Holder = function_obj_base<int> >
[[noreturn]] void throw_error2(const char* msg) {
    kvruntimeerror::reportAndThrow<Holder>(msg);
}
#endif
