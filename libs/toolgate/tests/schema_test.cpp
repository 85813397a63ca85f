/*
 * Checks how described C++ types become the JSON Schemas of a tool's arguments and result. Fixture
 * types get a `description`; `schemas` builds a signature from them and hands it, with the same
 * TypeCollection, to from_reflected, which looks up named types there. Input schemas expand a
 * named type in place until it recurs, while output schemas point from nested places into "$defs".
 * The later tests leave the descriptions out: they build DataType values by hand and send them
 * straight through the conversion.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolgate/schema.hpp"
#include "toolgate/schema_util.hpp"

// Types shaped like the program's own tool arguments and results.
namespace fixture {

struct BreathCyclePattern {
    double inhale{}, hold_in{}, exhale{}, hold_out{};
};
struct BreathCyclePreset {
    std::int32_t id{};
    std::string name;
    BreathCyclePattern pattern;
};
enum class PreviewBackground { Dark, Light, Transparent };
struct Immediate {};
struct Offer {
    std::optional<std::string> text;
};
// Deriving from std::variant gives a distinct type on which a description can be specialized. The
// inherited constructors let it be made from either alternative.
struct ReminderMode : std::variant<Immediate, Offer> {
    using variant::variant;
};
struct Text {
    std::string text;
};
struct Image {
    std::string data, mime_type;
};
struct ContentPart : std::variant<Text, Image> {
    using variant::variant;
};
// A type that contains itself, so expanding it in place without end is impossible. The optional
// 8-bit member adds a case that has both a number range and a null.
struct Tree {
    std::string label;
    std::vector<Tree> children;
    std::optional<std::int8_t> weight;
};
namespace other {
// Shares its name with the type above but not its namespace or members, which forces two
// definitions to compete for one name.
struct BreathCyclePattern {
    bool on{};
};
}  // namespace other
// The two types alternate, so each is met a second time after both names have been given out.
struct Both {
    BreathCyclePattern a;
    other::BreathCyclePattern b;
    BreathCyclePattern c;
    other::BreathCyclePattern d;
};
enum class Day { Mon, Tue };
// One map with enumeration keys, whose schema can limit the property names, and one with plain
// string keys, which need no limit.
struct Week {
    std::map<Day, std::uint16_t> by_day;
    std::map<std::string, bool> by_name;
};
struct Bad {
    std::int32_t value{};
};
struct Hours {
    std::uint32_t start{};
};
struct Window {
    Hours hours;
    nlohmann::json extra;
};
// Its one alternative is described through a bare integer, which has no properties that a tag
// could join.
struct Tagged : std::variant<Bad> {
    using variant::variant;
};

}  // namespace fixture

namespace platform::json {
using namespace fixture;

// A variable template has to be specialized in a namespace that encloses it, and before a use that
// would instantiate it, so these stand ahead of the tests. The doc texts begin with a blank that
// the schemas do not show, because descriptions are trimmed.
template <>
inline const auto description<BreathCyclePattern> = record<BreathCyclePattern>(
    "BreathCyclePattern", "zeduv_data::data::breathing_patterns",
    field("inhale", &BreathCyclePattern::inhale).doc(" Seconds, fractions allowed."),
    field("hold_in", &BreathCyclePattern::hold_in).doc(" Seconds, fractions allowed. 0 skips the phase."),
    field("exhale", &BreathCyclePattern::exhale).doc(" Seconds, fractions allowed."),
    field("hold_out", &BreathCyclePattern::hold_out).doc(" Seconds, fractions allowed. 0 skips the phase."));
template <>
inline const auto description<BreathCyclePreset> = record<BreathCyclePreset>(
    "BreathCyclePreset", "zeduv_data::data::breathing_patterns", field("id", &BreathCyclePreset::id),
    field("name", &BreathCyclePreset::name), field("pattern", &BreathCyclePreset::pattern));
// The renaming turns "Dark" into "dark" in the schema. The line break inside the doc text stays,
// as trimming touches only the ends.
template <>
inline const auto description<PreviewBackground> =
    enumeration<PreviewBackground>("PreviewBackground", "zeduv_lib::mcp::preview",
                                   unit(PreviewBackground::Dark, "Dark"), unit(PreviewBackground::Light, "Light"),
                                   unit(PreviewBackground::Transparent, "Transparent"))
        .rename_all(Case::Lower)
        .doc(" What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.");
// Without a tag the two variants take different shapes: Immediate is the bare string "Immediate",
// and Offer is an object with the single key "Offer" around its fields.
template <>
inline const auto description<ReminderMode> =
    variants<ReminderMode>("ReminderMode", "zeduv_lib::mcp::session",
                           unit_variant<Immediate>("Immediate").doc(" Show the reminder immediately"),
                           struct_variant<Offer>("Offer", field("text", &Offer::text))
                               .doc(" Offer to show the breathing session. The text replaces the card's message."));
// With a tag, the variant's name moves into a "type" property beside the fields. The renaming
// works on variant names only: "Image" becomes "image", but the field "mimeType" keeps its
// capital.
template <>
inline const auto description<ContentPart> =
    variants<ContentPart>("ContentPart", "toolgate::content", struct_variant<Text>("Text", field("text", &Text::text)),
                          struct_variant<Image>("Image", field("data", &Image::data).doc(" Base64 encoded."),
                                                field("mimeType", &Image::mime_type)))
        .tag("type")
        .rename_all(Case::Lower)
        .doc(" One content block of a [`ToolContent`].");
template <>
inline const auto description<Tree> = record<Tree>("Tree", "fixture", field("label", &Tree::label),
                                                   field("children", &Tree::children), field("weight", &Tree::weight));
// The second argument is the module path. On a name clash it is put in front of the name with dots
// for the colons: `fixture::other` gives "fixture.other.BreathCyclePattern".
template <>
inline const auto description<other::BreathCyclePattern> = record<other::BreathCyclePattern>(
    "BreathCyclePattern", "fixture::other", field("on", &other::BreathCyclePattern::on));
template <>
inline const auto description<Both> = record<Both>("Both", "fixture", field("a", &Both::a), field("b", &Both::b),
                                                   field("c", &Both::c), field("d", &Both::d));
template <>
inline const auto description<Day> = enumeration<Day>("Day", "fixture", unit(Day::Mon, "Mon"), unit(Day::Tue, "Tue"));
template <>
inline const auto description<Week> = record<Week>("Week", "fixture", field("by_day", &Week::by_day),
                                                   field("by_name", &Week::by_name));
template <>
inline const auto description<Hours> =
    record<Hours>("Hours", "fixture", field("start", &Hours::start)).doc(" Whole local hours.");
// Both the field and its type carry a doc text here; which one shows depends on whether the type
// is expanded or referenced.
template <>
inline const auto description<Window> = record<Window>("Window", "fixture",
                                                       field("hours", &Window::hours).doc(" The field's own words."),
                                                       field("extra", &Window::extra));
template <>
inline const auto description<Bad> = wrapper<Bad>("Bad", "fixture", &Bad::value);
// Valid as a description, but from_reflected turns it down: an internal tag needs an object to sit
// in, and the variant holds an integer.
template <>
inline const auto description<Tagged> = variants<Tagged>("Tagged", "fixture", newtype<Bad>("Bad")).tag("kind");

}  // namespace platform::json

namespace {

using namespace toolgate::schema;
using nlohmann::json;
using platform::json::Primitive;
using namespace fixture;

// R is the result and Args the arguments. The Skip in front adds no input parameter, so `names`
// needs exactly one entry per type in Args. On failure the error is reported and the test goes on
// with empty schemas.
template <class R, class... Args>
ToolSchemas schemas(const std::vector<std::string>& names) {
    TypeCollection types;
    // The signature has to be built before the conversion: it refers to named types that
    // from_reflected then resolves through `types`.
    auto sig = signature<R, Skip, Args...>(types);
    auto r = from_reflected("tool", sig, types, names);
    // error() may be read only when there is no value, hence the condition in the message.
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r.value_or(ToolSchemas{});
}

// The expected schema of the pattern record, shared by several tests. Member order does not matter
// when parsed values are compared, but the "required" array has to follow the order of the fields.
const json kPattern = json::parse(R"({
  "type": "object",
  "properties": {
    "inhale": {"type": "number", "description": "Seconds, fractions allowed."},
    "hold_in": {"type": "number", "description": "Seconds, fractions allowed. 0 skips the phase."},
    "exhale": {"type": "number", "description": "Seconds, fractions allowed."},
    "hold_out": {"type": "number", "description": "Seconds, fractions allowed. 0 skips the phase."}
  },
  "required": ["inhale", "hold_in", "exhale", "hold_out"]
})");

// Only the value type of the std::expected reaches the output schema; its error type leaves no
// trace. A record is already an object and is not wrapped, and its nested record becomes a "$ref".
TEST(Schema, GetBreathPreset) {
    auto s = schemas<std::expected<BreathCyclePreset, std::string>, std::int32_t>({"id"});
    EXPECT_EQ(s.input.dump(), R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})");
    ASSERT_TRUE(s.output);
    EXPECT_FALSE(s.output_wrapped);
    EXPECT_EQ(*s.output, json::parse(R"({
      "type": "object",
      "properties": {
        "id": {"type": "integer"},
        "name": {"type": "string"},
        "pattern": {"$ref": "#/$defs/BreathCyclePattern"}
      },
      "required": ["id", "name", "pattern"],
      "$defs": {"BreathCyclePattern": )" +
                                     kPattern.dump() + "}}"));
    // Members in byte order when written.
    EXPECT_EQ(s.output->at("$defs").at("BreathCyclePattern").at("properties").dump().substr(0, 12), R"({"exhale":{")");
}

// An optional argument is left out of "required" and also admits null. The record in it is written
// out in full, so the input needs no "$defs".
TEST(Schema, NullableArgumentExpandsNamedTypeInPlace) {
    auto s = schemas<void, std::string, std::optional<BreathCyclePattern>>({"id", "pattern"});
    EXPECT_EQ(s.input, json::parse(R"({"type":"object","properties":{"id":{"type":"string"},
        "pattern":{"anyOf":[)" + kPattern.dump() +
                                   R"(,{"type":"null"}]}},"required":["id"]})"));
    EXPECT_FALSE(s.output);
    EXPECT_FALSE(s.output_wrapped);
}

// A result must be an object, so an array is placed under the property "result". The "$defs" have
// to move up to the outer object, because a reference such as "#/$defs/BreathCyclePreset" is
// resolved from the root of the document.
TEST(Schema, ListResultIsWrappedWithDefinitionsAtTheTop) {
    auto s = schemas<std::vector<BreathCyclePreset>>({});
    EXPECT_EQ(s.input.dump(), R"({"properties":{},"type":"object"})");
    ASSERT_TRUE(s.output);
    EXPECT_TRUE(s.output_wrapped);
    const json& out = *s.output;
    EXPECT_EQ(out.at("properties").at("result"),
              json::parse(R"({"items":{"$ref":"#/$defs/BreathCyclePreset"},"type":"array"})"));
    EXPECT_EQ(out.at("required"), json::array({"result"}));
    EXPECT_EQ(out.at("type"), "object");
    EXPECT_TRUE(out.at("$defs").contains("BreathCyclePreset"));
    EXPECT_EQ(out.at("$defs").at("BreathCyclePattern"), kPattern);
    // A string is wrapped in the same way, and no empty "$defs" is added when no named type is
    // used.
    EXPECT_EQ(schemas<std::string>({}).output->dump(),
              R"({"properties":{"result":{"type":"string"}},"required":["result"],"type":"object"})");
}

TEST(Schema, UnitResultsHaveNoOutputSchema) {
    EXPECT_FALSE(schemas<void>({}).output);
    auto s = schemas<std::expected<void, std::string>>({});
    EXPECT_FALSE(s.output);
    EXPECT_FALSE(s.output_wrapped);
}

// One type against two names, and below one type against none: both directions fail. The message
// gives both counts and the tool's name.
TEST(Schema, ArgumentCountMismatchFails) {
    TypeCollection types;
    auto sig = signature<void, Skip, std::int32_t>(types);
    auto r = from_reflected("get_breath_preset", sig, types, {"id", "extra"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "reflection reports 1 input parameters for tool `get_breath_preset`, but its definition declares 2 "
              "argument names");
    EXPECT_FALSE(from_reflected("t", sig, types, {}));
}

// Three constants without texts of their own merge into one "enum" list. With the only argument
// optional, "required" is absent altogether and not an empty array.
TEST(Schema, PreviewBackgroundIsAStringEnumeration) {
    auto s = schemas<void, std::optional<PreviewBackground>>({"background"});
    EXPECT_EQ(
        s.input.at("properties").at("background").dump(),
        R"({"anyOf":[{"description":"What the snapshots are drawn on. The real prompt is see-through, so check\n both themes.","enum":["dark","light","transparent"],"type":"string"},{"type":"null"}]})");
    EXPECT_FALSE(s.input.contains("required"));
}

// Index 0 is the enumeration itself, as the optional adds an outer "anyOf" with null. The inner
// "anyOf" keeps the variants apart, each with its own text.
TEST(Schema, ReminderModeMixesAConstantAndAnObject) {
    auto s = schemas<void, std::optional<ReminderMode>>({"reminderMode"});
    EXPECT_EQ(s.input.at("properties").at("reminderMode").at("anyOf").at(0), json::parse(R"({"anyOf":[
        {"const":"Immediate","description":"Show the reminder immediately","type":"string"},
        {"description":"Offer to show the breathing session. The text replaces the card's message.",
         "properties":{"Offer":{"properties":{"text":{"anyOf":[{"type":"string"},{"type":"null"}]}},"type":"object"}},
         "required":["Offer"],"type":"object"}]})"));
}

// The list makes ContentPart a nested type and so puts it under "$defs". The tag leads each
// "required" list, and since both variants are objects, the common "type":"object" is also stated
// beside the "anyOf".
TEST(Schema, ContentPartIsInternallyTagged) {
    auto s = schemas<std::vector<ContentPart>>({});
    EXPECT_EQ(s.output->at("$defs").at("ContentPart"), json::parse(R"({"anyOf":[
        {"properties":{"text":{"type":"string"},"type":{"const":"text","type":"string"}},"required":["type","text"],"type":"object"},
        {"properties":{"data":{"description":"Base64 encoded.","type":"string"},"mimeType":{"type":"string"},
                       "type":{"const":"image","type":"string"}},"required":["type","data","mimeType"],"type":"object"}],
        "description":"One content block of a [`ToolContent`].","type":"object"})"));
    // An object-typed "anyOf" is not wrapped.
    auto direct = schemas<ContentPart>({});
    EXPECT_FALSE(direct.output_wrapped);
    EXPECT_EQ(direct.output->at("type"), "object");
}

// The outermost Tree is expanded in both directions, and the recursion inside it is cut by a
// "$ref". The definition it points to must be there too, and it refers to itself in turn.
TEST(Schema, RecursiveRecordInBothDirections) {
    auto s = schemas<Tree, Tree>({"node"});
    const json& in = s.input.at("properties").at("node");
    EXPECT_EQ(in.at("properties").at("children"), json::parse(R"({"items":{"$ref":"#/$defs/Tree"},"type":"array"})"));
    EXPECT_EQ(in.at("properties").at("weight"),
              json::parse(R"({"anyOf":[{"maximum":127,"minimum":-128,"type":"integer"},{"type":"null"}]})"));
    EXPECT_EQ(in.at("required"), json::array({"label", "children"}));  // nullable: not required when read
    EXPECT_EQ(s.input.at("$defs").at("Tree").at("properties").at("children").at("items").at("$ref"), "#/$defs/Tree");
    const json& out = *s.output;
    EXPECT_EQ(out.at("required"), json::array({"label", "children", "weight"}));  // written: always present
    EXPECT_EQ(out.at("properties").at("children").at("items").at("$ref"), "#/$defs/Tree");
    EXPECT_EQ(out.at("$defs").at("Tree").at("properties").at("children").at("items").at("$ref"), "#/$defs/Tree");
}

// The first type met, through `a`, takes the short name. `b` has the same name from another module
// and gets the qualified one. `c` and `d` find their types already named, so four fields yield two
// definitions.
TEST(Schema, SameNameInTwoModulesGetsAQualifiedDefinition) {
    auto s = schemas<Both>({});
    const json& p = s.output->at("properties");
    EXPECT_EQ(p.at("a").at("$ref"), "#/$defs/BreathCyclePattern");
    EXPECT_EQ(p.at("b").at("$ref"), "#/$defs/fixture.other.BreathCyclePattern");
    EXPECT_EQ(p.at("c").at("$ref"), "#/$defs/BreathCyclePattern");
    EXPECT_EQ(p.at("d").at("$ref"), "#/$defs/fixture.other.BreathCyclePattern");
    EXPECT_EQ(s.output->at("$defs").size(), 2u);
}

// For an input the key type is expanded, and its constants become "propertyNames". For an output
// it would be a reference, which is left out, although the definition of Day remains.
TEST(Schema, MapsNameEnumerationKeys) {
    auto s = schemas<Week>({});
    EXPECT_EQ(s.output->at("properties").at("by_day"), json::parse(R"({"additionalProperties":
        {"maximum":65535,"minimum":0,"type":"integer"},"type":"object"})"));  // the key is a "$ref": dropped
    EXPECT_TRUE(s.output->at("$defs").contains("Day"));
    auto in = schemas<void, Week>({"week"});
    EXPECT_EQ(in.input.at("properties").at("week").at("properties").at("by_day").at("propertyNames"),
              json::parse(R"({"enum":["Mon","Tue"],"type":"string"})"));
    EXPECT_FALSE(in.input.at("properties").at("week").at("properties").at("by_name").contains("propertyNames"));
}

// Expanded in place, the type's own text is there first and a description is never replaced, so
// the field's text is lost. A "$ref" has no text yet, so the field's text goes beside it and the
// type's text stays in "$defs".
TEST(Schema, TypeDocWinsInPlaceFieldDocSitsBesideARef) {
    auto s = schemas<Window, Window>({"window"});
    const json& in = s.input.at("properties").at("window").at("properties");
    EXPECT_EQ(in.at("hours").at("description"), "Whole local hours.");
    EXPECT_EQ(in.at("extra"), json::object());  // any JSON value
    const json& out = s.output->at("properties");
    EXPECT_EQ(out.at("hours"), json::parse(R"({"$ref":"#/$defs/Hours","description":"The field's own words."})"));
    EXPECT_EQ(s.output->at("$defs").at("Hours").at("description"), "Whole local hours.");
}

// Building the signature succeeds; the error appears only in from_reflected, which names the tool,
// the variant, the enumeration and the tag.
TEST(Schema, RejectedTaggingFailsTheTool) {
    TypeCollection types;
    auto sig = signature<Tagged>(types);
    auto r = from_reflected("bad_tool", sig, types, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "the types of tool `bad_tool` have no JSON form: variant `Bad` of internally tagged enum "
              "`Tagged` cannot hold its data beside the tag `kind`");
}

// Kinds the C++ descriptions do not produce, built by hand.
DataType prim(Primitive p) { return DataType::primitive_of(p); }
// The element type is the single entry of `items`, the same member in which a tuple keeps all its
// element types.
DataType list(DataType e) {
    DataType d;
    d.kind = DataType::Kind::List;
    d.items.push_back(std::move(e));
    return d;
}
DataType tuple_of(std::vector<DataType> items) {
    DataType d;
    d.kind = DataType::Kind::Tuple;
    d.items = std::move(items);
    return d;
}
// Variants are pairs of name and content, kept in a vector, so their order is the order in the
// schema.
DataType enum_of(std::vector<std::pair<std::string, platform::json::Variant>> vs) {
    DataType d;
    d.kind = DataType::Kind::Enum;
    d.variants = std::move(vs);
    return d;
}
// A variant without data. An empty doc adds no description, and `skip` takes the variant out of
// the schema.
platform::json::Variant unit_variant(std::string doc = {}, bool skip = false) {
    platform::json::Variant v;
    v.fields.form = platform::json::Fields::Form::Unit;
    v.doc = std::move(doc);
    v.skip = skip;
    return v;
}

// Converts one type at depth 0 with an empty collection, so a reference finds nothing here and
// "$defs" gathered in the context are not part of the returned value.
json convert_one(const DataType& d, Direction dir = Direction::Input) {
    TypeCollection types;
    Cx cx;
    cx.types = &types;
    cx.direction = dir;
    return convert(cx, d, {}, 0);
}

// Integers of 8 and 16 bits state their full range, for example -128 to 127 for i8. The wider ones
// state no upper limit, and only the unsigned ones keep a minimum of 0.
TEST(Schema, PrimitivesAndContainers) {
    const struct {
        Primitive p;
        std::string_view schema;
    } prims[] = {
        {Primitive::i8, R"({"maximum":127,"minimum":-128,"type":"integer"})"},
        {Primitive::i16, R"({"maximum":32767,"minimum":-32768,"type":"integer"})"},
        {Primitive::i32, R"({"type":"integer"})"},
        {Primitive::i64, R"({"type":"integer"})"},
        {Primitive::u8, R"({"maximum":255,"minimum":0,"type":"integer"})"},
        {Primitive::u16, R"({"maximum":65535,"minimum":0,"type":"integer"})"},
        {Primitive::u32, R"({"minimum":0,"type":"integer"})"},
        {Primitive::u64, R"({"minimum":0,"type":"integer"})"},
        {Primitive::f32, R"({"type":"number"})"},
        {Primitive::f64, R"({"type":"number"})"},
        {Primitive::boolean, R"({"type":"boolean"})"},
        {Primitive::character, R"({"maxLength":1,"minLength":1,"type":"string"})"},
        {Primitive::string, R"({"type":"string"})"},
    };
    for (const auto& c : prims) EXPECT_EQ(primitive(c.p).dump(), c.schema);

    // A fixed length sets both limits: 3 gives "minItems" and "maxItems" of 3.
    DataType fixed = list(prim(Primitive::i32));
    fixed.length = 3;
    EXPECT_EQ(convert_one(fixed).dump(), R"({"items":{"type":"integer"},"maxItems":3,"minItems":3,"type":"array"})");
    DataType set = list(prim(Primitive::string));
    set.unique = true;
    EXPECT_EQ(convert_one(set).dump(), R"({"items":{"type":"string"},"type":"array","uniqueItems":true})");
    EXPECT_EQ(convert_one(DataType::unit()).dump(), R"({"type":"null"})");
    // "items": false forbids elements beyond the two that "prefixItems" describes.
    EXPECT_EQ(
        convert_one(tuple_of({prim(Primitive::i32), prim(Primitive::string)})).dump(),
        R"({"items":false,"maxItems":2,"minItems":2,"prefixItems":[{"type":"integer"},{"type":"string"}],"type":"array"})");
    DataType unit_struct;
    unit_struct.kind = DataType::Kind::Struct;
    unit_struct.fields.form = platform::json::Fields::Form::Unit;
    EXPECT_EQ(convert_one(unit_struct).dump(), R"({"type":"null"})");
    DataType skipped;
    skipped.kind = DataType::Kind::Struct;
    // A field without a type counts as skipped: it appears neither among the properties nor as
    // required.
    skipped.fields.named.push_back({"gone", {}});
    EXPECT_EQ(convert_one(skipped).dump(), R"({"properties":{},"type":"object"})");
    DataType generic;
    generic.kind = DataType::Kind::Generic;
    generic.generic = "T";
    EXPECT_EQ(convert_one(generic).dump(), "{}");
    // An identifier that the collection does not know gives the open schema {}, not an error.
    EXPECT_EQ(convert_one(DataType::reference("nowhere::Gone")).dump(), "{}");
}

// A lone unit variant becomes a constant of its name. Skipped or without variants, the enumeration
// has no possible value, which {"not":{}} says by matching nothing.
TEST(Schema, EnumerationEdgeCases) {
    EXPECT_EQ(convert_one(enum_of({{"Only", unit_variant()}})).dump(), R"({"const":"Only","type":"string"})");
    EXPECT_EQ(convert_one(enum_of({{"Only", unit_variant(" Doc. ")}})).dump(),
              R"({"const":"Only","description":"Doc.","type":"string"})");
    EXPECT_EQ(convert_one(enum_of({{"Only", unit_variant({}, true)}})).dump(), R"({"not":{}})");
    EXPECT_EQ(convert_one(enum_of({})).dump(), R"({"not":{}})");
    // Two plain unit variants each convert to null, without their names. As both have the same
    // "type", it is repeated beside the "anyOf".
    EXPECT_EQ(convert_one(enum_of({{"A", unit_variant()}, {"B", unit_variant()}})).dump(),
              R"({"anyOf":[{"type":"null"},{"type":"null"}],"type":"null"})");
    // Pure constants make a string enumeration; a doc text keeps them apart.
    platform::json::Variant a, b;
    // A constant is a variant with one unnamed field of a literal type. The schema takes its value
    // from the literal, not from the variant's name.
    a.fields.form = b.fields.form = platform::json::Fields::Form::Unnamed;
    a.fields.unnamed.resize(1);
    b.fields.unnamed.resize(1);
    a.fields.unnamed[0].type = DataType::literal("a");
    b.fields.unnamed[0].type = DataType::literal("b");
    EXPECT_EQ(convert_one(enum_of({{"a", a}, {"b", b}})).dump(), R"({"enum":["a","b"],"type":"string"})");
    // One "enum" list has no place for a text that belongs to a single value, so the variants stay
    // separate.
    b.doc = " Bee.";
    EXPECT_EQ(
        convert_one(enum_of({{"a", a}, {"b", b}})).dump(),
        R"({"anyOf":[{"const":"a","type":"string"},{"const":"b","description":"Bee.","type":"string"}],"type":"string"})");
    // Several unnamed fields, one of them skipped: the one left; two left: a "prefixItems" array.
    platform::json::Variant c;
    c.fields.form = platform::json::Fields::Form::Unnamed;
    // Fields start without a type and are skipped until one is set. With only index 1 set, its
    // boolean schema stands alone; setting index 2 as well leaves two fields and an array with
    // "minItems" of 2.
    c.fields.unnamed.resize(3);
    c.fields.unnamed[1].type = prim(Primitive::boolean);
    EXPECT_EQ(convert_one(enum_of({{"c", c}})).dump(), R"({"type":"boolean"})");
    c.fields.unnamed[2].type = prim(Primitive::string);
    EXPECT_EQ(convert_one(enum_of({{"c", c}})).at("minItems"), 2);
}

// A text of blanks adds no description at all. The bytes C2 A0 are one no-break space in UTF-8 and
// are trimmed as one character, since half of it would leave broken text. A schema that is plain
// true has no members and comes back unchanged.
TEST(Schema, DescriptionsAreTrimmedAndNeverReplaced) {
    EXPECT_EQ(describe(json{{"type", "string"}}, "  \n\t").dump(), R"({"type":"string"})");
    EXPECT_EQ(describe(json{{"type", "string"}}, "\xC2\xA0 Text.\n ").dump(),
              R"({"description":"Text.","type":"string"})");
    EXPECT_EQ(describe(json{{"description", "kept"}}, "other").dump(), R"({"description":"kept"})");
    EXPECT_EQ(describe(json(true), "x"), json(true));
}

TEST(Schema, DepthIsBounded) {
    DataType d = prim(Primitive::boolean);
    // Wraps the boolean in 66 lists, one more than the limit lets through: the outermost is at
    // depth 0, the innermost at depth 65.
    for (int i = 0; i < 66; ++i) d = list(std::move(d));
    json s = convert_one(d);
    int levels = 0;
    const json* p = &s;
    // Follows the nesting by pointer into `s`. The cut-off level is {} and has no "items", which
    // ends the loop before the boolean is reached.
    while (p->contains("items")) {
        p = &p->at("items");
        ++levels;
    }
    EXPECT_EQ(levels, 65);  // lists at depth 0..64 are converted; the one at depth 65 is {}
    EXPECT_EQ(*p, json::object());
}

// Only a schema that states "type":"object" itself passes as it is. A "$ref" is wrapped whatever
// it points to, and so is {}, which does not promise an object. The original schema stays
// unchanged under "result".
TEST(Schema, ObjectOrWrapped) {
    EXPECT_EQ(object_or_wrapped(json{{"type", "object"}}).second, false);
    for (const json& s : {json{{"$ref", "#/$defs/X"}}, json::object(), json{{"type", "array"}}}) {
        auto [w, wrapped] = object_or_wrapped(s);
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(w.at("properties").at("result"), s);
    }
}

}  // namespace
