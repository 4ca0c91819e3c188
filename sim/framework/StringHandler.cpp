/*
 * Cuts a text at each separator and appends the pieces to the caller's list, which is not cleared
 * first.
 */
#include <sensordll/platform/StringHandler.h>

void StringHandler::split(const std::string& text, std::vector<std::string>& list,
                          const std::string& separator) {
    if (separator.empty()) {
        list.push_back(text);
        return;
    }
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, begin);
        // "a,,b" gives "a", "" and "b"; an empty text gives one empty piece.
        if (end == std::string::npos) {
            list.push_back(text.substr(begin));
            return;
        }
        list.push_back(text.substr(begin, end - begin));
        begin = end + separator.size();
    }
}
