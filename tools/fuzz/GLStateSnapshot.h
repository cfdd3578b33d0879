#pragma once
// The GL state a host relies on across a plug-in call: bindings, the viewport
// and the switches a plug-in might flip. Two snapshots, taken before and
// after a call, must be equal: every binding a plug-in makes is undone, the
// framebuffers return to the host's, the viewport is the host's again.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class GLStateSnapshot {
public:
    // Reads the state of the current context. Raises no GL error.
    static GLStateSnapshot capture();

    // Readable differences, one per line; empty when equal.
    std::string differencesFrom(const GLStateSnapshot& before) const;

private:
    struct Entry {
        std::string name;
        std::vector<int64_t> values;
    };
    void add(std::string name, std::vector<int64_t> values);

    std::vector<Entry> entries;
};

}  // namespace fuzz
