// The JavaScript literal of a text (see QtStrings.h).
#include "engine/core/QtStrings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

namespace engine {

QString jsString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace engine
