#pragma once

#include "platform/own_files/file_io.h"

#include <chrono>
#include <thread>

// A disk whose every flush takes `perFlush` (a counter PC's hard disk or SD
// card, or a busy machine's virtual disk: 10 to 30 ms are common), for as
// long as it lives.
class SlowDisk : public FileIo::Observer
{
public:
    explicit SlowDisk(std::chrono::milliseconds perFlush) : m_perFlush(perFlush) { FileIo::setObserver(this); }
    ~SlowDisk() override { FileIo::setObserver(nullptr); }
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

    void opened(int, const char *) override {}
    void wrote(int, const char *, qsizetype, qint64) override {}
    void flushed(int) override { std::this_thread::sleep_for(m_perFlush); }
    void truncated(int, qint64) override {}
    void renamed(const char *, const char *) override {}
    void removed(const char *) override {}
    void directoryFlushed(const char *) override { std::this_thread::sleep_for(m_perFlush); }

private:
    std::chrono::milliseconds m_perFlush;
};
