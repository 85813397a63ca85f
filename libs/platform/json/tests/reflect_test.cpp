/*
 * Checks the type model built from the descriptions of the sample records; no settings value is
 * read or written here. Each test fills its own TypeCollection through definition, which also
 * registers the types a description refers to, and then looks entries up by full path. Entries go
 * on to resolve_body for one direction, or the whole collection goes to check_types or typescript.
 * Registration has to come first, because lookups, references and printed declarations all draw on
 * the collection.
 */
#include <gtest/gtest.h>

#include "platform/json/reflect.hpp"
#include "sample_types.hpp"

namespace {

namespace pj = platform::json;
using namespace sample;

TEST(JsonReflect, DefinitionRegistersEveryReachableTypeOnce) {
    pj::TypeCollection types;
    const pj::NamedType& s = pj::definition<Settings>(types);
    EXPECT_EQ(s.full_path(), "sample::settings::Settings");
    const std::size_t count = types.size();
    // Fixed and Random are not among the 18, since IntervalMode lists their fields inline.
    // AutoPause accounts for four: itself, AutoPauseVersioned and its two alternatives.
    EXPECT_EQ(count, 18u);  // every named type reachable from Settings, read-through companions included
    // Registering a root again, or a type already reached through another one, must leave the
    // count unchanged.
    pj::definition<Settings>(types);
    pj::definition<AutoPauseV1>(types);
    EXPECT_EQ(types.size(), count);
    ASSERT_TRUE(types.find("sample::reminders::AutoPauseVersioned"));
    EXPECT_EQ(types.keys().front(), "sample::settings::Settings");
}

TEST(JsonReflect, AttributesOfTheDescriptions) {
    pj::TypeCollection types;
    pj::definition<Settings>(types);
    // The key must already be registered, because the lookup result is dereferenced directly.
    auto attrs = [&](const std::string& key) { return types.find(key)->attributes; };
    using A = std::vector<pj::Attribute>;
    // A single rename_all call yields two attributes, one per direction, placed after the tag.
    EXPECT_EQ(attrs("sample::reminders::IntervalMode"), (A{{"tag", std::string("mode"), {}},
                                                           {"rename_all_serialize", std::string("snake_case"), {}},
                                                           {"rename_all_deserialize", std::string("snake_case"), {}}}));
    EXPECT_EQ(attrs("sample::reminders::AutoPauseVersioned"), (A{{"untagged", true, {}}}));
    EXPECT_EQ(attrs("sample::shortcuts::Shortcuts"), (A{{"transparent", true, {}}}));
    EXPECT_EQ(attrs("sample::visuals::Orb3D"), (A{{"default", true, {}}}));
    // The third element holds the companion's full path, while the second keeps only its short
    // name.
    EXPECT_EQ(attrs("sample::reminders::AutoPause"),
              (A{{"from", std::string("AutoPauseVersioned"), "sample::reminders::AutoPauseVersioned"}}));
    const auto& settings = *types.find("sample::settings::Settings")->body;
    // Stops the test on a wrong count, because the indices below, up to 8, rely on it.
    ASSERT_EQ(settings.fields.named.size(), 10u);
    EXPECT_TRUE(settings.fields.named[0].field.attributes.empty());  // pattern: required
    EXPECT_EQ(settings.fields.named[2].field.attributes, (A{{"default", true, {}}}));
    EXPECT_EQ(types.find("sample::haptics::Haptic")->body->variants[0].second.doc, " A tap on every count.");
    // Index 8 is preset_id: its std::optional becomes a Nullable type, which is separate from the
    // default mark on the field.
    EXPECT_EQ(settings.fields.named[8].field.type->kind, pj::DataType::Kind::Nullable);
}

TEST(JsonReflect, ResolvedShapesPerDirection) {
    pj::TypeCollection types;
    pj::definition<Settings>(types);
    const auto* auto_pause = types.find("sample::reminders::AutoPause");
    auto in = pj::resolve_body(*auto_pause, pj::Direction::Input, types);
    EXPECT_EQ(in->kind, pj::DataType::Kind::Reference);  // read as the versioned choice
    EXPECT_EQ(in->key, "sample::reminders::AutoPauseVersioned");
    auto out = pj::resolve_body(*auto_pause, pj::Direction::Output, types);
    EXPECT_EQ(out->kind, pj::DataType::Kind::Struct);  // written in its own shape
    auto settings_in = pj::resolve_body(*types.find("sample::settings::Settings"), pj::Direction::Input, types);
    EXPECT_FALSE(settings_in->fields.named[1].field.optional);  // scheduler
    EXPECT_TRUE(settings_in->fields.named[2].field.optional);   // auto_pause, marked default
    auto interval = pj::resolve_body(*types.find("sample::reminders::IntervalMode"), pj::Direction::Output, types);
    ASSERT_EQ(interval->variants.size(), 2u);
    EXPECT_EQ(interval->variants[1].first, "random");
    // The tag becomes a field of its own at index 0, ahead of min_minutes, with a literal as its
    // type.
    EXPECT_EQ(interval->variants[1].second.fields.named[0].name, "mode");
    EXPECT_TRUE(interval->variants[1].second.fields.named[0].field.type->is_literal());
    EXPECT_TRUE(pj::check_types(types));
}

TEST(JsonReflect, TypeScriptDeclarations) {
    pj::TypeCollection types;
    pj::definition<Scheduler>(types);
    pj::definition<Haptic>(types);
    pj::definition<Visualization>(types);
    pj::definition<Shortcuts>(types);
    // Declarations follow registration order, so Scheduler is directly followed by the two types
    // it pulls in. Docs of types are printed, but those of variants are not: Haptic's texts do not
    // appear. A tagged enumeration becomes a union of objects, an untagged one such as Event a
    // union of strings.
    EXPECT_EQ(pj::typescript(types), R"(export type Scheduler = {
  interval: IntervalMode;
  active_hours: ActiveHours | null;
};

export type IntervalMode = {
  mode: "fixed";
  minutes: number;
} | {
  mode: "random";
  min_minutes: number;
  max_minutes: number;
};

/**
 * Whole local hours, `start` inclusive and `end` exclusive.
 */
export type ActiveHours = {
  start: number;
  end: number;
};

export type Haptic = {
  type: "metronome";
} | {
  type: "tidal";
};

export type Visualization = {
  FlatOrbVisualization: FlatOrb;
} | {
  Orb3DVisualization: Orb3D;
} | {
  CustomVisualization: CustomRef;
};

export type FlatOrb = {
  mode: string;
  unevenness: number;
};

export type Orb3D = Record<string, never>;

export type CustomRef = {
  id: number;
};

export type Shortcuts = { [key in Event]?: Shortcut[] };

export type Event = "BreathingStarted" | "BreathingEnded";

/**
 * A shortcut, by its name.
 */
export type Shortcut = {
  name: string;
};
)");
}

}  // namespace
