/**
 * @file
 * @brief Copyable callable returning R, the body type of the host's GThread.
 */
#ifndef SUPPORT_FUNCTION_H
#define SUPPORT_FUNCTION_H
#include <sensordll/SafePointer.h>

template <typename R>
class function_obj_base {
public:
    virtual ~function_obj_base() {}
    virtual R operator()() = 0;
};

template <typename R, typename F>
class function_obj : public function_obj_base<R> {
public:
    explicit function_obj(const F& f) : m_f(f) {}
    ~function_obj() override {}
    R operator()() override { return m_f(); }

private:
    F m_f;
};

// A member function without arguments bound to its object.
template <typename R, typename C>
struct bind_funcobj0 {
    R (C::*m_pFunc)();
    C* m_pObj;
    /// Calls the held callable.
    R operator()() const { return (m_pObj->*m_pFunc)(); }
};

template <typename R, typename C>
bind_funcobj0<R, C> bind_funcobj(R (C::*func)(), C* obj) {
    bind_funcobj0<R, C> b;
    b.m_pFunc = func;
    b.m_pObj = obj;
    return b;
}

/// Copyable callable returning R: the body type of the host framework's GThread.
template <typename R>
class function {
public:
    /// Holds a function. A null pointer is accepted: the holder itself is never null.
    function(R (*fn)()) : m_ptr(new function_obj<R, R (*)()>(fn)) {}
    /// Holds a member function bound to its object (bind_funcobj).
    template <typename C>
    function(const bind_funcobj0<R, C>& b) : m_ptr(new function_obj<R, bind_funcobj0<R, C> >(b)) {}
    /// Shares the held callable.
    function(const function&) = default;
    /// Shares the held callable.
    function& operator=(const function&) = default;
    // Virtual like the rest of the family, so the layout matches the host's copy of this
    // header; releasing a corrupted record throws.
    virtual ~function() noexcept(false) {}

    /// Calls the held callable.
    R operator()() const { return (*m_ptr.get())(); }

private:
    SafePointer<function_obj_base<R> > m_ptr;
};
#endif
