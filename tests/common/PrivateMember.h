// Test access to a class's private data members without a friend in its header: an
// explicit instantiation may name a private member, and the instantiated class hands
// out the member pointer. Everything lives in an unnamed namespace, so every test
// source that includes this gets its own tags and instantiations.
#ifndef TESTS_PRIVATE_MEMBER_H
#define TESTS_PRIVATE_MEMBER_H

namespace {

template <typename Tag, typename Tag::type Member>
struct PrivateMemberLink {
    friend typename Tag::type privateMember(Tag) { return Member; }
};

}  // namespace

// Declares Tag, whose privateMember(Tag{}) is &Class::name (of type Type).
// Use at namespace scope inside an unnamed namespace.
#define SENSOR_PRIVATE_MEMBER(Tag, Class, Type, name) \
    struct Tag {                                      \
        using type = Type Class::*;                   \
        friend type privateMember(Tag);               \
    };                                                \
    template struct PrivateMemberLink<Tag, &Class::name>

// The member of obj that Tag names.
#define SENSOR_PRIVATE(obj, Tag) ((obj).*privateMember(Tag{}))

#endif
