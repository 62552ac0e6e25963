// Opening the setup log and the auth key file by a path that someone else may have prepared: a
// link at the last step is not followed, and only a plain file with one name is taken.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace orvak {

enum class FileUse {
    read,   // the file must exist
    append, // created when missing
};

struct LinkFreeOpening {
    std::unique_ptr<QFile> file; // open, when the path names a plain file with one name
    bool missing = false;        // reading: nothing exists at the path
    QString refusal;             // otherwise why not, as a clause ("it is a symbolic link, …")
};

// Opens without following a symbolic link at the last step and without waiting for a writer or
// reader (a FIFO), then refuses a link, anything that is not a regular file (a folder, a FIFO, a
// device) and a file with another name (a hard link).
LinkFreeOpening openWithoutLinks(const QString &path, FileUse use);

// Whether two open files are the same file on disk.
bool isSameFile(const QFile &a, const QFile &b);

} // namespace orvak
