/**
 * @file
 * @brief Text helpers of the host framework.
 */
#ifndef PLATFORM_STRING_HANDLER_H
#define PLATFORM_STRING_HANDLER_H
#include <sstream>
#include <string>
#include <vector>

/// Text helpers of the host framework.
class StringHandler {
public:
    /// Appends the pieces of text between separators, in order, empty pieces included
    /// (",a,,b" gives "", "a", "", "b"); an empty text gives one empty piece.
    static void split(const std::string& text, std::vector<std::string>& list,
                      const std::string& separator);

    /// Formatted stream extraction; @p value keeps its previous content when none is read.
    template <typename T>
    static void str2type(const std::string& text, T& value) {
        std::istringstream in(text);
        T tmp;
        if (in >> tmp) value = tmp;
    }
};
#endif
