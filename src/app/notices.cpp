#include "app/notices.h"

#include <algorithm>
#include <fmt/format.h>

namespace {

// How many reasons the message lists, and how many names each: the rest is counted. Every session that
// ended also keeps its own reason in its tab.
constexpr size_t kReasons = 4;
constexpr size_t kNames = 3;

const char* single_title(Notice::Kind kind) {
    switch (kind) {
    case Notice::Kind::SessionEnded:
        return "Session ended";
    case Notice::Kind::SaveFailed:
        return "Could not save";
    case Notice::Kind::ConnectFailed:
        break;
    }
    return "Connection failed";
}

std::string single_message(const Notice& n) {
    if (n.kind == Notice::Kind::SessionEnded && !n.subject.empty())
        return fmt::format("The session \"{}\" ended. {}", n.subject, n.text);
    return n.text;
}

std::string title_for(const std::vector<Notice>& notices) {
    const auto count = [&](Notice::Kind kind) {
        return static_cast<size_t>(
            std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.kind == kind; }));
    };
    const size_t ended = count(Notice::Kind::SessionEnded), failed = count(Notice::Kind::ConnectFailed);
    const size_t n = notices.size();
    if (ended == n)
        return fmt::format("{} sessions ended", n);
    if (failed == n)
        return fmt::format("{} connections failed", n);
    if (ended + failed == n)
        return fmt::format("{} sessions ended or failed", n);
    return fmt::format("{} problems", n);
}

// "A", "B" and "C"; "A" (2 tabs); "A", "B", "C" and 4 others.
std::string names_of(const std::vector<std::string>& subjects) {
    std::vector<std::pair<std::string, size_t>> names; // each name once, with its number of tabs
    for (const std::string& s : subjects) {
        auto it = std::find_if(names.begin(), names.end(), [&](const auto& p) { return p.first == s; });
        if (it == names.end())
            names.emplace_back(s, 1);
        else
            ++it->second;
    }
    std::vector<std::string> parts;
    size_t listed = 0;
    for (const auto& [name, tabs] : names) {
        if (parts.size() == kNames)
            break;
        parts.push_back(tabs == 1 ? fmt::format("\"{}\"", name)
                                  : fmt::format("\"{}\" ({} tabs)", name, tabs));
        listed += tabs;
    }
    const size_t others = subjects.size() - listed;
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += (i + 1 == parts.size() && others == 0) ? " and " : ", ";
        out += parts[i];
    }
    if (others > 0)
        out += fmt::format(" and {} {}", others, others == 1 ? "other" : "others");
    return out;
}

} // namespace

NoticeText compose_notices(const std::vector<Notice>& notices) {
    if (notices.empty())
        return {};
    if (notices.size() == 1)
        return {single_title(notices.front().kind), single_message(notices.front())};
    // One line per reason, in the order the reasons came, naming the tabs it concerns.
    struct Group {
        const std::string* text;
        std::vector<std::string> subjects;
        size_t count = 0;
    };
    std::vector<Group> groups;
    for (const Notice& n : notices) {
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return *g.text == n.text; });
        if (it == groups.end())
            it = groups.insert(groups.end(), Group{&n.text, {}, 0});
        ++it->count;
        if (!n.subject.empty())
            it->subjects.push_back(n.subject);
    }
    std::string message;
    size_t rest = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i >= kReasons) {
            rest += groups[i].count;
            continue;
        }
        if (!message.empty())
            message += "\n";
        if (!groups[i].subjects.empty())
            message += names_of(groups[i].subjects) + ": ";
        message += *groups[i].text;
    }
    if (rest > 0)
        message += fmt::format("\nAnd {} more, for other reasons.", rest);
    return {title_for(notices), message};
}

void Notices::show(MainWindow& window, Notice notice) {
    // Dismissed (or replaced by a text of another writer) since the last notice: it shows only the new one.
    if (window.connection_error().empty() || window.connection_error() != shown_text_)
        shown_.clear();
    shown_.push_back(std::move(notice));
    NoticeText text = compose_notices(shown_);
    shown_text_ = text.message;
    // The title first: the dialog appears with the message.
    window.set_connection_error_title(text.title);
    window.set_connection_error(text.message);
}
