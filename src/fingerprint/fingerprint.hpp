// The fingerprint of a file name (kind, modification time, content digest)
// and the process-wide cache of what the process has looked up about names
// since it last waited: each fingerprint, the source-file test's answer and
// the judgement of each target, each taken at most once.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/directory_listing.hpp"
#include "base/file_identity.hpp"
#include "fingerprint/cubehash.hpp"

namespace ombu {

enum fingerprint_type : std::int32_t {
    absent = 0,
    special = 1,
    directory = 2,
    regular_file = 3,
};

struct fingerprint {
    std::int32_t type = absent;
    std::int64_t timestamp = -1;  // whole seconds; -1 when absent
    digest hash{};                // zero unless a regular file
};

// lstat-based fingerprint. When previous is given and its timestamp equals the
// file's, its hash is reused and the file is not read.
fingerprint make_fingerprint(const std::string& name, const fingerprint* previous = nullptr);

// make_fingerprint from the lstat status of name that the caller has just taken.
fingerprint fingerprint_of_status(const std::string& name, const struct stat& status,
                                  const fingerprint* previous = nullptr);

class fingerprint_cache {
public:
    // The cached fingerprint of name; made (with previous) on the first lookup.
    // A hash lent by a previous record answers only a caller that lends the
    // same time again (it compares times alone); any other lookup takes the
    // fingerprint afresh, once, and from then on every caller gets that one.
    // The reference stays valid until the name is forgotten; a lent entry's
    // contents are replaced in place when it is taken afresh.
    const fingerprint& lookup(const std::string& name, const fingerprint* previous = nullptr);
    // Forgets everything kept about name.
    void forget(const std::string& name);
    // Forgets name's fingerprint alone.
    void forget_print(const std::string& name) { entries_.erase(name); }
    // Forgets every name: after anything this process waited for (a script, a
    // build holding a lock) may have changed files, an answer taken before
    // would answer for a moment earlier than the question.
    void clear() {
        entries_.clear();
        source_answers_.clear();
        judgements_.clear();
        directories_.clear();
    }

    // What the source-file test found of name (database/layout.hpp), if
    // it was asked: 0 missing, 1 a source, 2 a target.
    const int* source_answer(const std::string& name) const {
        const auto found = source_answers_.find(name);
        return found == source_answers_.end() ? nullptr : &found->second;
    }
    void keep_source_answer(const std::string& name, int answer) {
        source_answers_.insert_or_assign(name, answer);
    }

    // What the process has looked at in one database directory: how many
    // names it tested there, and the directory's listing once it was read.
    struct directory_look {
        int tests = 0;
        bool listed = false;
        directory_listing listing;
    };
    directory_look& directory(const std::string& path) { return directories_[path]; }

    // What the judgement of a target found: whether it is up to date, and
    // the target's prerequisites file as the judgement saw it (none when
    // there was none). A job made from a kept judgement compares the file
    // with that one, not with one looked at later: another build may have
    // committed the target in between.
    struct kept_judgement {
        bool up_to_date = false;
        std::optional<file_identity> records_seen;
    };
    const kept_judgement* judgement(const std::string& name) const {
        const auto found = judgements_.find(name);
        return found == judgements_.end() ? nullptr : &found->second;
    }
    void keep_judgement(const std::string& name, const kept_judgement& judged) {
        judgements_.insert_or_assign(name, judged);
    }
    // True when name's entry holds a fingerprint taken from the file itself,
    // which every later lookup returns.
    bool holds_taken(const std::string& name) const {
        const auto found = entries_.find(name);
        return found != entries_.end() && !found->second.lent;
    }

private:
    struct entry {
        fingerprint print;
        bool lent = false;  // the hash came from a previous record, not from the file
    };
    // Hashed: a large build looks names up thousands of times, and an ordered
    // map compared each name with a dozen others. References to elements stay
    // valid when the table grows.
    std::unordered_map<std::string, entry> entries_;
    std::unordered_map<std::string, int> source_answers_;
    std::unordered_map<std::string, kept_judgement> judgements_;
    std::unordered_map<std::string, directory_look> directories_;
};

}  // namespace ombu
