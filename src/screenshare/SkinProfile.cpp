#include "screenshare/SkinProfile.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <vector>

#include "foundation/VynDeskLogger.h"

namespace skinprofile {

namespace {

// Stores `value` under `key` in `parent`, turning a repeated key into a list.
void insertChild(QVariantMap& parent, const QString& key, const QVariant& value) {
    auto it = parent.find(key);
    if (it == parent.end()) {
        parent.insert(key, value);
        return;
    }
    if (it->typeId() == QMetaType::QVariantList) {
        QVariantList list = it->toList();
        list.append(value);
        *it = list;
    } else {
        *it = QVariantList{*it, value};
    }
}

}  // namespace

std::optional<QVariantMap> readXmlDictionary(const QByteArray& xml) {
    struct Open {
        QString name;
        QVariantMap dict;
        QString text;
    };
    QXmlStreamReader reader(xml);
    std::vector<Open> stack;
    stack.push_back({QString(), QVariantMap(), QString()});  // the root dictionary
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Open e{reader.name().toString(), {}, {}};
            for (const auto& attribute : reader.attributes()) {
                e.dict.insert(attribute.name().toString(), attribute.value().toString());
            }
            stack.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::Characters:
            if (stack.size() > 1) {
                stack.back().text += reader.text().toString().trimmed();
            }
            break;
        case QXmlStreamReader::EndElement: {
            Open e = std::move(stack.back());
            stack.pop_back();
            if (!e.text.isEmpty()) {
                e.dict.insert(e.name, e.text);
            }
            insertChild(stack.back().dict, e.name, e.dict);
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        VYN_LOG("SkinProfile parse error at line %lld: %s", static_cast<long long>(reader.lineNumber()),
                qPrintable(reader.errorString()));
        return std::nullopt;
    }
    return stack.front().dict;
}

QVariantList asList(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) {
        return value.toList();
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        return QVariantList{value};
    }
    return {};
}

QVariant valueForKeyPath(const QVariantMap& map, const QString& path) {
    QVariant current = map;
    for (const QString& key : path.split('.')) {
        if (current.typeId() != QMetaType::QVariantMap) {
            return {};
        }
        current = current.toMap().value(key);
        if (!current.isValid()) {
            return {};
        }
    }
    return current;
}

std::optional<QVariantMap> findSkin(const QVariantMap& root, const QString& name) {
    std::optional<QVariantMap> found;
    for (const QVariant& group : asList(valueForKeyPath(root, QStringLiteral("Skins.Model")))) {
        for (const QVariant& skin : asList(group.toMap().value(QStringLiteral("Skin")))) {
            const QVariantMap dict = skin.toMap();
            if (dict.value(QStringLiteral("name")).toString() == name) {
                found = dict;  // a later group wins
                break;
            }
        }
    }
    return found;
}

SkinGeometry geometryOf(const QVariantMap& skin) {
    SkinGeometry g;
    g.image = valueForKeyPath(skin, QStringLiteral("Image.Image")).toString();
    const QVariantMap lcd = skin.value(QStringLiteral("LCD")).toMap();
    g.left = lcd.value(QStringLiteral("left")).toInt();
    g.top = lcd.value(QStringLiteral("top")).toInt();
    g.right = lcd.value(QStringLiteral("right")).toInt();
    g.bottom = lcd.value(QStringLiteral("bottom")).toInt();
    const QVariantMap design = skin.value(QStringLiteral("Design")).toMap();
    g.designSize = QSizeF(design.value(QStringLiteral("width")).toDouble(),
                          design.value(QStringLiteral("height")).toDouble());
    if (design.contains(QStringLiteral("viewRatio"))) {
        g.viewRatio = design.value(QStringLiteral("viewRatio")).toDouble();
    }
    const QVariantMap limits = skin.value(QStringLiteral("Limits")).toMap();
    g.minSize = QSizeF(limits.value(QStringLiteral("minWidth")).toDouble(),
                       limits.value(QStringLiteral("minHeight")).toDouble());
    g.maxSize = QSizeF(limits.value(QStringLiteral("maxWidth")).toDouble(),
                       limits.value(QStringLiteral("maxHeight")).toDouble());
    return g;
}

std::optional<QVariantMap> loadBundleSkinProfile() {
    const QString dir = qEnvironmentVariable("TV_BUNDLE_DIR");
    QFile file((dir.isEmpty() ? QStringLiteral(":/bundle") : dir) + QStringLiteral("/SkinProfile.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        VYN_LOG("SkinProfile not found: %s", qPrintable(file.fileName()));
        return std::nullopt;
    }
    return readXmlDictionary(file.readAll());
}

QString tabletModelNameByScreenRatio(const PTLConnectionInfo& info) {
    if (info.orientationType == QLatin1String("H")) {
        return QStringLiteral("Tab(Landscape)");
    }
    if (info.orientationType == QLatin1String("V")) {
        if (info.screenRatio == 0.625) {
            return QStringLiteral("Tab(Portrait)");
        }
        if (info.screenRatio == 0.75) {
            return QStringLiteral("Tab(NewModel)");
        }
    }
    return {};
}

QString skinModelName(const std::optional<PTLConnectionInfo>& info) {
    if (!info) {
        return {};
    }
    if (info->isTabletMode) {
        return tabletModelNameByScreenRatio(*info);
    }
    if (info->hasHardwareKeys) {
        return info->isSupportTraybar ? QStringLiteral("Mobile(TB)") : QStringLiteral("Mobile(New)");
    }
    return QStringLiteral("Mobile(Zeph)");
}

}  // namespace skinprofile

int compareAppVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split('.');
    const QStringList pb = b.split('.');
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const QString sa = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString sb = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okA = false, okB = false;
        const qulonglong na = sa.toULongLong(&okA);
        const qulonglong nb = sb.toULongLong(&okB);
        if (okA && okB) {
            if (na != nb) {
                return na < nb ? -1 : 1;
            }
        } else if (const int c = QString::compare(sa, sb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}
