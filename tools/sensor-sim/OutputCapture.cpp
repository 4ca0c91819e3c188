/*
 * Points the standard output descriptor at a temporary file, later restores it and reads the file
 * back, and offers helpers that clean and search such text. The constructor starts the capture;
 * finish() ends it, and the destructor calls finish() for a capture still open.
 */
#include "OutputCapture.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

namespace sensorsim {

StdoutCapture::StdoutCapture() {
    // Text buffered before the capture must leave now, or it would land in the file.
    std::cout.flush();
    fflush(stdout);
    m_file = tmpfile();
    if (m_file == nullptr) return;
    m_saved = dup(STDOUT_FILENO);
    if (m_saved < 0 || dup2(fileno(m_file), STDOUT_FILENO) < 0) {
        if (m_saved >= 0) close(m_saved);
        m_saved = -1;
    }
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish() {
    std::string text;
    // A second call, such as the destructor's, finds no file and returns empty text.
    if (m_file == nullptr) return text;
    // Flushed while the descriptor still leads to the file, so that the last output is captured
    // too.
    std::cout.flush();
    fflush(stdout);
    if (m_saved >= 0) {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    rewind(m_file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
    fclose(m_file);
    m_file = nullptr;
    return text;
}

std::vector<std::string> plainLines(const std::string& text) {
    // Colour sequences are ESC [ digits and ; up to an m.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // In "\x1b[1;31mred" the search stops at the m, and the loop goes on with "red". A
            // sequence with another ending is kept as text.
            size_t end = text.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && text[end] == 'm') {
                i = end;
                continue;
            }
        }
        plain += text[i];
    }
    std::istringstream in(plain);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
    return lines;
}

int assertionCount(const std::string& text) {
    int count = 0;
    const std::string tag = "[sensor assert]";
    for (size_t pos = text.find(tag); pos != std::string::npos; pos = text.find(tag, pos + tag.size()))
        ++count;
    return count;
}

}  // namespace sensorsim
