// Paths of the install folder and of the payload beside the wizard.
#include "features/installer/data/lifecycle/install_layout.h"

#include "features/installer/data/host/paths.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

QString payloadSourceDirFor(const QString &executablePath) {
    const qsizetype lastSeparator =
        std::max(executablePath.lastIndexOf(u'\\'), executablePath.lastIndexOf(u'/'));
    // The folder keeps its separator, so a drive root ("C:\") still reads as a Windows folder.
    QString folder = executablePath.left(lastSeparator + 1);
    for (const QString &name : {u"data"_s, assetRootFolder, u"assets"_s, u"payload"_s})
        folder = joinPath(folder, name);
    return folder;
}

} // namespace orvak
