#pragma once

#include <QString>

#include <memory>

namespace tevra {

// One host's log file in the host data folder ("logs/hosts/<name>.log"): what the host
// printed and what its supervisor said about it, each line stamped and redacted on a thread
// of its own. A host that writes faster than the file takes loses its oldest waiting lines,
// and one line says how many. The file is kept below kFileLimit: a full one becomes
// "<name>.old.log" (replacing the one before) and a new one starts.
class HostLogFile {
public:
    static constexpr qint64 kFileLimit = 2 * 1024 * 1024;
    static constexpr qsizetype kMaxWaiting = 400;

    HostLogFile();
    ~HostLogFile();
    HostLogFile(const HostLogFile&) = delete;
    HostLogFile& operator=(const HostLogFile&) = delete;

    // The file of the host of `folder` ("" for a host without a project folder) below
    // `hostData`; lines after this go there.
    void setFolder(const QString& hostData, const QString& folder);
    // Any thread; never waits for the file.
    void post(const QString& line);
    // Waits until every line posted so far is in the file. For tests and the export.
    void flush();

    // "<folder's name>-<8 hex digits of its path's hash>", or "setup" without a folder.
    static QString fileName(const QString& folder);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tevra
