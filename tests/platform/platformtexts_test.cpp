// The platform layer's text table: every text in both languages, with the same places.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "platform/platformtexts.h"

namespace {

// The %1, %2 ... a text fills in, as a set.
QSet<QString> placeholders(const QString& text)
{
    QSet<QString> found;
    static const QRegularExpression mark(QStringLiteral("%\\d"));
    for (auto it = mark.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

// Every message has a name of its own and both languages, and the Chinese text fills in the same
// places as the English one, so a message never loses the file name or the reason it was given.
TEST(PlatformTexts, EveryTextInBothLanguagesWithTheSamePlaces)
{
    const auto texts = ptxt::allTexts();
    ASSERT_FALSE(texts.empty());
    QSet<QString> names;
    for (const PlatformText* t : texts) {
        SCOPED_TRACE(t->name);
        EXPECT_FALSE(names.contains(t->name));
        names.insert(t->name);
        const QString english = t->text(false);
        const QString chinese = t->text(true);
        EXPECT_FALSE(english.isEmpty());
        EXPECT_NE(english, chinese);
        EXPECT_EQ(placeholders(english), placeholders(chinese)) << chinese.toStdString();
        EXPECT_FALSE(chinese.contains(QStringLiteral(": "))) << chinese.toStdString();
    }
}

}  // namespace
