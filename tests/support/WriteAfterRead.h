#pragma once

#include "QuendrilCore/sheets/SheetStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Another program that rewrites a sheet in place once, right after the store has read it: the
// version that a stamp taken after the read would belong to, though its text was never read.
class WriteAfterRead {
public:
    WriteAfterRead(SheetStore& store, const QString& url, const QByteArray& bytes)
    {
        store.setAfterRead([landed = m_landed, url, bytes](const QString& read) {
            if (*landed || read != url)
                return;
            QFile file(url);
            *landed = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                      file.write(bytes) == bytes.size();
        });
    }

    [[nodiscard]] bool hasLanded() const { return *m_landed; }

private:
    std::shared_ptr<bool> m_landed = std::make_shared<bool>(false);
};
