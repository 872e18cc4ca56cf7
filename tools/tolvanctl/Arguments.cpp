/*
 * Splits command words into positional values and "--name" options in one pass, then turns an
 * option's text into a bounded whole number on request; parse must run first, and number reads
 * only the map it fills.
 */
#include "Arguments.h"

#include <charconv>

namespace tolvanctl {

std::optional<Arguments> Arguments::parse(const std::vector<std::string>& words,
                                          const std::set<std::string>& valueOptions,
                                          const std::set<std::string>& flagOptions)
{
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A word counts as an option only if it is longer than two characters and starts with
        // "--", so "--" alone and "-x" stay positional; a repeated option keeps its last value.
        if (word.size() > 2 && word.rfind("--", 0) == 0) {
            std::string name = word.substr(2);
            if (flagOptions.count(name)) {
                arguments.m_options[name] = "";
            } else if (valueOptions.count(name) && i + 1 < words.size()) {
                arguments.m_options[name] = words[++i];
            } else {
                return std::nullopt;
            }
        } else {
            arguments.m_positional.push_back(word);
        }
    }
    return arguments;
}

std::optional<std::int64_t> Arguments::number(const std::string& option, std::int64_t min, std::int64_t max) const
{
    auto found = m_options.find(option);
    if (found == m_options.end())
        return std::nullopt;
    const std::string& text = found->second;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Flags store empty text, so number() fails for them; the whole text must be digits with an
    // optional minus, so "12x" or "+5" is refused.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace tolvanctl
