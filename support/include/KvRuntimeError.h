// Exception of the safe pointer; nothing in the sensor library catches it.
#ifndef SUPPORT_KV_RUNTIME_ERROR_H
#define SUPPORT_KV_RUNTIME_ERROR_H
#include <exception>
#include <string>

class KvRuntimeError : public std::exception {
public:
    explicit KvRuntimeError(const std::string& text) : m_strText(text) {}
    // A null pointer gives an empty text.
    explicit KvRuntimeError(const char*& text) : m_strText(text ? text : "") {}
    ~KvRuntimeError() override;
    const char* what() const noexcept override;

private:
    std::string m_strText;
};

// Print "SafePointer Report:<type> <msg>" and throw it as a KvRuntimeError.
[[noreturn]] void throw_error(const char* msg);
[[noreturn]] void throw_error2(const char* msg);
#endif
