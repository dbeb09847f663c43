#pragma once

// A test-only host that floods its standard error: `megabytes` MB of 1 KB lines (each with
// a planted secret), then "flood done", then waits to be ended. It never connects.

#include "RuntimeLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tevra::test {

// A runtime layout below `root` whose host is the flood; Node is the stand-in's own.
inline RuntimeLayout floodLayout(const QString& root, const RuntimeLayout& standIn, int megabytes) {
    const RuntimeLayout layout{root + QStringLiteral("/resources")};
    QDir().mkpath(QFileInfo(layout.hostEntry()).absolutePath());
    QDir().mkpath(QFileInfo(layout.core()).absolutePath());
    QDir().mkpath(layout.bin());
    QFile::link(QFileInfo(standIn.node()).canonicalFilePath(), layout.node());
    QFile core(layout.core());
    if (core.open(QIODevice::WriteOnly))
        core.write("// no extension: the flood host never loads one\n");
    QFile host(layout.hostEntry());
    if (host.open(QIODevice::WriteOnly))
        host.write(QStringLiteral(R"js(
const fs = require('fs');
const lines = [];
for (let i = 0; i < 1024; ++i) {
  const start = 'flood line ' + i + ' token=fl00dS3cret ';
  lines.push(start + 'x'.repeat(1023 - start.length) + '\n');
}
const chunk = lines.join('');
for (let mb = 0; mb < %1; ++mb) fs.writeSync(2, chunk);
fs.writeSync(2, 'flood done\n');
setInterval(() => {}, 1000);
)js")
                       .arg(megabytes)
                       .toUtf8());
    return layout;
}

} // namespace tevra::test
