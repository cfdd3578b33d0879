/*
 * Maps a RunProgress record from a file as shared memory, so that what one process writes is seen
 * by the other and outlasts the writer's death. The creating side has to come first, since it
 * sizes the file and constructs the record that the opening side then checks.
 */
#include "tools/fuzz/RunProgress.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace fuzz {

SharedProgress::SharedProgress(const std::string& path, bool create)
{
    const int fd = ::open(path.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    if (create && ::ftruncate(fd, sizeof(RunProgress)) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot size " + path + ": " + std::strerror(errno));
    }
    // The mapping stays valid after the descriptor is closed.
    void* memory = ::mmap(nullptr, sizeof(RunProgress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED)
        throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
    record = create ? new (memory) RunProgress() : static_cast<RunProgress*>(memory);
    // Unmapped by hand because the destructor does not run when a constructor throws.
    if (record->magic != RunProgress::kMagic) {
        ::munmap(memory, sizeof(RunProgress));
        throw std::runtime_error(path + " is not a progress record");
    }
}

SharedProgress::~SharedProgress()
{
    ::munmap(record, sizeof(RunProgress));
}

}  // namespace fuzz
