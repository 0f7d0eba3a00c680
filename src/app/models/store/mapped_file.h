#pragma once

#include <QtGlobal>
#include <memory>

// A file of the data folder mapped for reading while another program may
// cut it short or write over it (a restore, a disk tool). A read of a page
// the file no longer holds would end the program with SIGBUS: a handler,
// installed with the first mapping and left in place, gives such a page
// zeros instead, so the read goes on (the entries' checksums then fail),
// and marks the mapping as changed under us. A fault anywhere else goes on
// to the handler that was there before, or ends the program as it would
// have.
class MappedFile
{
public:
    // Nothing (errno set) when the file cannot be mapped, or when every
    // place of the handler's list is taken (the caller reads the file).
    static std::unique_ptr<MappedFile> map(int fd, qsizetype size, bool populate);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    // The file is no longer the one that was mapped: a page was gone from
    // it when read (it reads as zeros since), or it is shorter now (a
    // system call: asked before a pass, not for each entry).
    bool changedUnderUs() const;

private:
    MappedFile() = default;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    int m_place = -1;
    int m_fd = -1; // the mapped file itself, whatever its name holds later
};
