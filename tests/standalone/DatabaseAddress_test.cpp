// Where a device database is, as text.
#include "tests/standalone/DatabaseTest.h"

namespace {

SDeviceDatabaseSetup Parsed(const std::string& text)
{
    SDeviceDatabaseSetup setup;
    std::string error;
    EXPECT_TRUE(ParseDeviceDatabase(text, setup, error)) << text << ": " << error;
    return setup;
}

} // namespace

TEST(DatabaseAddress, OfAFileIsItsPathAsItStands)
{
    const SDeviceDatabaseSetup setup = Parsed("sqlite:my data/100%:x.db");
    EXPECT_EQ(EDatabaseKind::Sqlite, setup.kind);
    EXPECT_EQ("my data/100%:x.db", setup.file);
}

TEST(DatabaseAddress, OfAServerHasEveryPart)
{
    const SDeviceDatabaseSetup setup = Parsed("postgresql://ann:secret@lab.example:6543/devices");
    EXPECT_EQ(EDatabaseKind::PostgreSql, setup.kind);
    EXPECT_EQ("ann", setup.user);
    EXPECT_EQ("secret", setup.password);
    EXPECT_EQ("lab.example", setup.host);
    EXPECT_EQ(6543u, setup.port);
    EXPECT_EQ("devices", setup.database);
}

TEST(DatabaseAddress, OfAServerNeedsNoUserAndNoPort)
{
    const SDeviceDatabaseSetup setup = Parsed("postgresql://lab/devices");
    EXPECT_EQ("", setup.user);
    EXPECT_EQ("", setup.password);
    EXPECT_EQ("lab", setup.host);
    EXPECT_EQ(5432u, setup.port);
}

TEST(DatabaseAddress, MayHaveAnythingPercentEncoded)
{
    const SDeviceDatabaseSetup setup = Parsed("postgresql://a%40b:p%3A%2F%40%25@%2Ftmp%2Fpg:1/d%20%C3%A9");
    EXPECT_EQ("a@b", setup.user);
    EXPECT_EQ("p:/@%", setup.password);
    EXPECT_EQ("/tmp/pg", setup.host);
    EXPECT_EQ("d \xC3\xA9", setup.database);
}

TEST(DatabaseAddress, MayBeANumericAddressInBrackets)
{
    EXPECT_EQ("::1", Parsed("postgresql://[::1]/d").host);
    const SDeviceDatabaseSetup setup = Parsed("postgresql://u@[fe80::2]:99/d");
    EXPECT_EQ("fe80::2", setup.host);
    EXPECT_EQ(99u, setup.port);
}

TEST(DatabaseAddress, IsRefusedInOneLineThatNeverShowsThePassword)
{
    for (const std::string text : {"",
                                   "devices.db",
                                   "sqlite:",
                                   "postgres://u:hunter2@h/d",
                                   "u:hunter2@h/d",
                                   "postgresql:",
                                   "postgresql://u:hunter2@h",
                                   "postgresql://u:hunter2@h/",
                                   "postgresql://u:hunter2@/d",
                                   "postgresql://u:hunter2@h:0/d",
                                   "postgresql://u:hunter2@h:65536/d",
                                   "postgresql://u:hunter2@h:/d",
                                   "postgresql://u:hunter2@h:12x/d",
                                   "postgresql://:hunter2@h/d",
                                   "postgresql://u:hunter2%@h/d",
                                   "postgresql://u:hunter2%4@h/d",
                                   "postgresql://u:hunter2%0g@h/d",
                                   "postgresql://u:hunter2@h/d/e",
                                   "postgresql://u:hunter2@h/d?x=1",
                                   "postgresql://u:hunter2@[::1/d",
                                   "postgresql://u:hunter2@[::1]x/d",
                                   "postgresql://u:hunter2@h/d%00",
                                   "postgresql://u:hunter2/more@h/d"})
    {
        SDeviceDatabaseSetup setup;
        setup.file = "kept";
        std::string error;
        EXPECT_FALSE(ParseDeviceDatabase(text, setup, error)) << text;
        EXPECT_THAT(error, IsOneLine()) << text;
        EXPECT_THAT(error, testing::StartsWith("expected ")) << text;
        EXPECT_THAT(error, testing::Not(testing::HasSubstr("hunter2"))) << text;
        EXPECT_EQ("kept", setup.file) << text;
    }
}

TEST(DatabaseAddress, AsTextHasNoPasswordAndReadsBackAsTheRest)
{
    for (const char* text :
         {"postgresql://ann:secret@lab:6543/devices", "postgresql://a%40b:secret@%2Ftmp%2Fpg:1/d%20e",
          "postgresql://[fe80::2]:99/d", "sqlite:/data/x y.db"})
    {
        SDeviceDatabaseSetup setup = Parsed(text);
        const std::string shown = DeviceDatabaseText(setup);
        EXPECT_THAT(shown, testing::Not(testing::HasSubstr("secret")));
        const SDeviceDatabaseSetup again = Parsed(shown);
        EXPECT_EQ(setup.kind, again.kind);
        EXPECT_EQ(setup.file, again.file);
        EXPECT_EQ(setup.user, again.user);
        EXPECT_EQ(setup.host, again.host);
        EXPECT_EQ(setup.port, again.port);
        EXPECT_EQ(setup.database, again.database);
        EXPECT_EQ("", again.password);
    }
}
