// Dictionary mapping: reading and writing with rules, key paths, nested
// classes and lists, and the "NotFound" / "ClassMismatch" failures.
#include "foundation/DictionaryCompanion.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

class Address : public DictionaryCompanion {
public:
    QString className() const override { return "Address"; }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override {
        return {DictionaryCompanionPrototype::stringPrototypeWithKeyNamePropertyName("City", "city")};
    }
};

class Person : public DictionaryCompanion {
public:
    QString className() const override { return "Person"; }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override {
        using P = DictionaryCompanionPrototype;
        return {P::stringPrototypeWithKeyNamePropertyName("Name", "name"),
                P::numberPrototypeWithKeyNamePropertyName("PARAM.Level", "level").makeOptional(),
                P::datePrototypeWithKeyNamePropertyName("Born", "born").makeOptional(),
                P("Home", "home", PropertyClass::of<Address>("Address")).makeOptional(),
                P("Tags", "tags", PropertyClass::string()).makeOptional().makeArray(),
                P("Places", "places", PropertyClass::of<Address>("Address")).makeOptional().makeArray()};
    }
};

QVariantMap json(const char* text) {
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

TEST(DictionaryCompanion, ReadsKeyPathsNestedClassesAndLists) {
    Person p;
    p.setPropertiesWithDictionary(
        json(R"({"Name":"Ann","PARAM":{"Level":3},"Born":"2015-03-04T10:20:30+09:00",
        "Home":{"City":"Oslo"},"Tags":["a","b"],"Places":[{"City":"X"},{"City":"Y"}]})"));
    EXPECT_EQ(p.stringValue("name"), "Ann");
    EXPECT_EQ(p.integerValue("level"), 3);
    const QDateTime born = p.value("born").toDateTime();
    EXPECT_EQ(born.offsetFromUtc(), 9 * 3600);
    EXPECT_EQ(born.toUTC(), QDateTime(QDate(2015, 3, 4), QTime(1, 20, 30), Qt::UTC));
    EXPECT_EQ(p.objectValue<Address>("home")->stringValue("city"), "Oslo");
    EXPECT_EQ(p.value("tags").toStringList(), (QStringList{"a", "b"}));
    const QVariantList places = p.value("places").toList();
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[1].value<std::shared_ptr<DictionaryCompanion>>()->stringValue("city"), "Y");
}

TEST(DictionaryCompanion, ReadFailuresNameTheKeyAndTheClasses) {
    struct Case {
        const char* name;
        QVariant input;
        const char* exception;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"required key absent", json(R"({"Tags":[]})"), "NotFound",
         R"(The value for key "Name" is nil for class Person)"},
        {"number where a text is declared", json(R"({"Name":5})"), "ClassMismatch",
         "Cannot convert Number to class String"},
        {"text where a number is declared", json(R"({"Name":"a","PARAM":{"Level":"3"}})"), "ClassMismatch",
         "Cannot convert String to class Number"},
        {"list rule given one dictionary", json(R"({"Name":"a","Places":{"City":"X"}})"), "ClassMismatch",
         R"(The class of the value for key "Places" for class Person is not array but Dictionary)"},
        {"nested class given a text", json(R"({"Name":"a","Home":"Oslo"})"), "ClassMismatch",
         "Address should be set with dictionary but String was given"},
        {"not a dictionary at all", QVariant(QStringLiteral("x")), "ClassMismatch",
         "Person should be set with dictionary but String was given"},
        {"absent input", QVariant(), "ClassMismatch",
         "Person should be set with dictionary but null was given"},
        {"null element in a list", json(R"({"Name":"a","Tags":["x",null]})"), "ClassMismatch",
         "Cannot convert null to class String"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Person p;
        try {
            p.setPropertiesWithDictionary(c.input);
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryCompanionException& e) {
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(DictionaryCompanion, OptionalAbsentKeysLeaveTheProperty) {
    Person p;
    p.setValue("level", 7);
    p.setPropertiesWithDictionary(json(R"({"Name":"a","Born":"not a date"})"));
    EXPECT_EQ(p.integerValue("level"), 7);
    // An unparsable date text sets the property to nothing.
    EXPECT_FALSE(p.hasValue("born"));
}

TEST(DictionaryCompanion, WritesPlainKeysAndNestedDictionaries) {
    Person p;
    p.setValue("name", "Ann");
    p.setValue("level", 2);
    auto home = std::make_shared<Address>();
    home->setValue("city", "Oslo");
    p.setValue("home", QVariant::fromValue(std::shared_ptr<DictionaryCompanion>(home)));
    p.setValue("tags", QVariantList{"t"});
    const QVariantMap d = p.dictionaryWithDefaultPrototypes();
    // A dotted key name is one top-level key when writing.
    EXPECT_EQ(d.value("PARAM.Level").toInt(), 2);
    EXPECT_FALSE(d.contains("PARAM"));
    EXPECT_EQ(d.value("Home").toMap().value("City").toString(), "Oslo");
    EXPECT_EQ(d.value("Tags").toList(), QVariantList{"t"});
    EXPECT_FALSE(d.contains("Born"));  // optional and absent: omitted
}

TEST(DictionaryCompanion, WriteFailures) {
    struct Case {
        const char* name;
        std::function<void(Person&)> prepare;
        const char* exception;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"required property absent", [](Person&) {}, "NotFound",
         R"(The value for property "name" is nil for class Person)"},
        {"wrong class", [](Person& p) { p.setValue("name", 3); }, "ClassMismatch",
         R"(The class of the value for property "name" for class Person is not String but Number)"},
        {"list property not a list",
         [](Person& p) {
             p.setValue("name", "a");
             p.setValue("tags", "t");
         },
         "ClassMismatch",
         R"(The class of the value for property "tags" for class Person is not array but String)"},
        {"list element of the wrong class",
         [](Person& p) {
             p.setValue("name", "a");
             p.setValue("tags", QVariantList{"t", 1});
         },
         "ClassMismatch",
         R"(The class of the value for property "tags" for class Person is not String but Number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Person p;
        c.prepare(p);
        try {
            p.dictionaryWithDefaultPrototypes();
            ADD_FAILURE() << "no exception";
        } catch (const DictionaryCompanionException& e) {
            EXPECT_EQ(e.name(), c.exception);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(DictionaryCompanion, RuleListsAndHelpers) {
    auto rules = Person().dictionaryPrototypes();
    removePrototypeWithPropertyName(rules, "level");
    removePrototypeWithPropertyName(rules, "nothing");
    EXPECT_EQ(rules.size(), 5);
    removePrototypeWithKeyName(rules, "Name");
    EXPECT_EQ(rules.first().keyName, "Born");
    EXPECT_EQ(
        rules.first().description(),
        "DictionaryCompanionPrototype keyName: Born, propertyName: born, propertyClass:Date, isOptional:1, "
        "isArray:0");

    EXPECT_EQ(keyForValue({{"a", 1}, {"b", 2}}, 2), "b");
    EXPECT_TRUE(keyForValue({{"a", 1}}, 3).isEmpty());
    const QVariantMap cleaned = dictionaryByRemovingAllNullValues(json(R"({"a":null,"b":{"c":null,"d":1}})"));
    EXPECT_EQ(cleaned, json(R"({"b":{"d":1}})"));
    EXPECT_FALSE(dateInterpretedWithRFCDateString("2015-13-04T10:20:30+09:00").isValid());
}

}  // namespace
