#pragma once
// A source examiner for the writer's SourceCheck that makes one file look as if it were being
// written while it is read.

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "file.h"
#include "zip_writer.h"

namespace ferrowind::test {

// Makes the file `name` look changed at the examinations listed (0: the first, when it is
// opened for its first read; then after that read, and so on), by one byte more or by a
// later time; every other file, and every other examination, as the file is.
struct ChangingSource {
    std::string name;
    std::set<int> changed;
    bool byTime = false;
    std::shared_ptr<std::atomic<int>> examinations = std::make_shared<std::atomic<int>>(0);

    SourceExaminer Examiner() const
    {
        return [copy = *this](const platform::File& file, platform::SysError* error) {
            auto st = file.Stat(error);
            if (!st || NameOf(file.Path()) != copy.name)
                return st;
            if (copy.changed.contains((*copy.examinations)++)) {
                if (copy.byTime)
                    st->writeTime += 2;
                else
                    st->size += 1;
            }
            return st;
        };
    }

    static std::string NameOf(const std::string& path)
    {
        std::size_t at = path.size();
        while (at > 0 && !platform::IsPathSeparator(path[at - 1]))
            --at;
        return path.substr(at);
    }
};

}  // namespace ferrowind::test
