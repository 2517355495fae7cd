#include "platform/linux/xdg_dirs.hpp"

#include <gtest/gtest.h>

#include "platform/linux/env_guard.hpp"
#include "platform/linux/env_locale.hpp"

namespace tallyjot {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

TEST(XdgDirs, ConfigAndDataFolders) {
  struct Case {
    Opt config_home;
    Opt data_home;
    Opt home;
    std::string config;
    std::string data;
  };
  for (const Case& c : std::vector<Case>{
           {"/x/conf", "/x/data", "/home/u", "/x/conf/app.id", "/x/data/app.id"},
           {nullopt, nullopt, "/home/u", "/home/u/.config/app.id", "/home/u/.local/share/app.id"},
           {"", "", "/home/u", "/home/u/.config/app.id", "/home/u/.local/share/app.id"},
           {"relative/conf", "rel", "/home/u", "/home/u/.config/app.id",
            "/home/u/.local/share/app.id"},
       }) {
    testing::EnvGuard env;
    env.set("XDG_CONFIG_HOME", c.config_home);
    env.set("XDG_DATA_HOME", c.data_home);
    env.set("HOME", c.home);
    auto config = xdg_config_dir("app.id");
    auto data = xdg_data_dir("app.id");
    ASSERT_TRUE(config.ok() && data.ok());
    EXPECT_EQ(config->string(), c.config);
    EXPECT_EQ(data->string(), c.data);
  }
  EXPECT_FALSE(xdg_config_dir("").ok());
}

TEST(EnvLocale, PreferredLanguagesFollowTheLibraryOrder) {
  struct Case {
    Opt language;
    Opt lc_all;
    Opt lc_messages;
    Opt lang;
    std::vector<std::string> tags;
  };
  for (const Case& c : std::vector<Case>{
           {"de_AT:de:en", "fr_FR.UTF-8", nullopt, nullopt, {"de-AT", "de", "en"}},
           {"", "pt_BR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", {"pt-BR"}},
           {nullopt, "", "sr_RS.UTF-8@latin", "en_US.UTF-8", {"sr-RS"}},
           {nullopt, nullopt, nullopt, "en_US.UTF-8", {"en-US"}},
           {nullopt, nullopt, nullopt, "C.UTF-8", {}},
           {nullopt, "POSIX", nullopt, "de_DE", {}},
           {"::C:nl", nullopt, nullopt, "de_DE", {"nl"}},
           {nullopt, nullopt, nullopt, nullopt, {}},
       }) {
    testing::EnvGuard env;
    env.set("LANGUAGE", c.language);
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(EnvLocale().preferred_languages(), c.tags)
        << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace tallyjot
