/*
 * Supplies the names, notes and people that the plan generator writes, all drawn from fixed lists
 * kept in this file. summaryName is the only deterministic source: it picks from a list chosen by
 * outline level and numbers the names once a list runs out. The other functions take every choice
 * from the caller's Rng, so each call moves that shared generator on. taskNotes returns either
 * plain sentences or a complete RTF document, and personName derives initials and an address from
 * ASCII spellings kept beside each display name.
 */
#include "text.h"

#include <string>

namespace vs::bench {

namespace {

// Level-1 summary names; with 14 entries, ordinal 14 comes back round to "Initiation 2".
constexpr std::array<std::string_view, 14> kPhases = {
    "Initiation",
    "Design",
    "Permits & approvals",
    "Procurement",
    "Site preparation",
    "Substructure",
    "Superstructure",
    "Building envelope",
    "Mechanical & electrical",
    "Interior fit-out",
    "External works",
    "Testing & commissioning",
    "Handover",
    "Close-out",
};

// Level-2 summary names.
constexpr std::array<std::string_view, 12> kZones = {
    "Building A", "Building B",    "Building C",         "Building D",
    "Car park",   "Energy centre", "Logistics hub",      "Tower East",
    "Tower West", "Podium",        "Utilities corridor", "Landscaping",
};

// Names for every level other than 1, 2 and 3, through summaryName's default branch.
constexpr std::array<std::string_view, 15> kPackages = {
    "Formwork & rebar",
    "Concrete works",
    "Structural steel",
    "Façade panels",
    "Drywall & ceilings",
    "HVAC ductwork",
    "Sprinklers",
    "Electrical containment",
    "Lighting",
    "Plumbing & drainage",
    "Flooring",
    "Painting",
    "Lifts",
    "BMS & controls",
    "Fire alarm",
};

// Base names for leaf tasks; activityName may add a location suffix after the pick.
constexpr std::array<std::string_view, 60> kActivities = {
    "Set out grid lines",
    "Excavate to formation level",
    "Blind and level base",
    "Fix reinforcement",
    "Erect formwork",
    "Pour concrete",
    "Strip formwork",
    "Cure and protect slab",
    "Backfill and compact",
    "Install ground beams",
    "Erect steel columns",
    "Bolt up and plumb frame",
    "Lay metal decking",
    "Shear stud welding",
    "Install curtain wall brackets",
    "Hang façade panels",
    "Seal joints & flashings",
    "Install roof membrane",
    "Fit rainwater outlets",
    "Install window frames",
    "Glaze windows",
    "Run cable containment",
    "Pull power cables",
    "Terminate switchboards",
    "Install light fittings",
    "Install small power",
    "Test & inspect circuits",
    "Install ductwork",
    "Install AHU-03",
    "Fit fan coil units",
    "Pressure test pipework",
    "Insulate pipework",
    "Install sprinkler mains",
    "Flush and fill systems",
    "Commission chillers",
    "Balance air flows",
    "Install BMS points",
    "Point-to-point BMS testing",
    "Erect stud partitions",
    "Board and tape walls",
    "Install ceiling grid",
    "Fit fire doors",
    "Lay screed",
    "Lay floor finishes",
    "Mist coat & paint",
    "Fit sanitaryware",
    "Install lift rails",
    "Commission lifts",
    "Review shop drawings",
    "Approve material samples",
    "Procure & deliver rebar",
    "Place purchase order",
    "Fabricate steelwork",
    "Factory acceptance test",
    "Submit O&M manuals",
    "Snagging walk-round",
    "Clean and hand over",
    "Survey existing services",
    "Coordinate clash detection",
    "Issue IFC drawings",
};

constexpr std::array<std::string_view, 9> kMilestones = {
    "Design freeze",        "Permit received",        "Hold point: client inspection",
    "Structure topped out", "Building watertight",    "Power on",
    "Gate review",          "Fire strategy approved", "Temporary works signed off",
};

// Bodies for the plain branch of taskNotes, joined by line breaks and written with no RTF markup.
constexpr std::array<std::string_view, 10> kPlainSentences = {
    "Coordinate access with the site manager before work starts.",
    "Quantities per drawing A-201 rev C; check against the BoQ & survey.",
    "Hold point: inspection by the client's engineer (48 h notice).",
    "Keep the temperature > 5 °C while curing and < 30 °C where possible.",
    "Supplier lead time is 6–8 weeks from the approved order.",
    "Crane booking needed; confirm the lift plan with H&S.",
    "Work at height: permit required. See method statement MS-014.",
    "Noise limit 75 dB(A), between 08:00 and 18:00 only.",
    "Client asked for a mock-up first – see meeting minutes #12.",
    "Deliveries via gate 3; max. vehicle length 12 m.",
};

// Paragraph bodies in RTF; \'b0 and \'b1 are the degree and plus-minus signs in cp1252.
constexpr std::array<std::string_view, 6> kRtfParagraphs = {
    "Pour sequence agreed with the {\\b structural engineer}; do {\\i not} start before the "
    "cube results.",
    "{\\b Safety:} isolate the supply & lock off before work starts.",
    "Check R&D prototype tolerances \\'b1 2 mm before release.",
    "Log the temperature in \\'b0C every 4 h for the first 24 h after the pour.",
    "Fixings per {\\i manufacturer's} instructions; torque < 40 Nm.",
    "{\\b Note:} the client's Q&A log lists open items 14 to 19.",
};

// Leaves the outermost brace open, since its inner groups close themselves; taskNotes closes it
// with one "}" after the last paragraph, so each note is a balanced RTF document.
constexpr std::string_view kRtfHead
    = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
      "Calibri;}}\n{\\*\\generator Riched20 10.0.17763}\\viewkind4\\uc1 \n"
      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 ";

// Pairs a display spelling that may hold multi-byte letters with a lower-case ASCII spelling, so
// "Łukasz" still yields the initial 'L' and an address of plain letters.
struct NamePart
{
    std::string_view text;
    std::string_view ascii; // for initials and e-mail addresses
};

constexpr std::array<NamePart, 30> kFirstNames = {{
    {"Anna", "anna"},   {"Ben", "ben"},         {"Carla", "carla"},   {"David", "david"},
    {"Elif", "elif"},   {"Farid", "farid"},     {"Grace", "grace"},   {"Hugo", "hugo"},
    {"Ines", "ines"},   {"Jonas", "jonas"},     {"Kate", "kate"},     {"Liam", "liam"},
    {"Maria", "maria"}, {"Noah", "noah"},       {"Olga", "olga"},     {"Pedro", "pedro"},
    {"Quinn", "quinn"}, {"Rosa", "rosa"},       {"Sven", "sven"},     {"Tara", "tara"},
    {"Uma", "uma"},     {"Victor", "victor"},   {"Wen", "wen"},       {"Yusuf", "yusuf"},
    {"Zoë", "zoe"},     {"José", "jose"},       {"Łukasz", "lukasz"}, {"Søren", "soren"},
    {"Chloé", "chloe"}, {"Siobhán", "siobhan"},
}};

constexpr std::array<NamePart, 26> kLastNames = {{
    {"Álvarez", "alvarez"}, {"Baker", "baker"},         {"Chen", "chen"},
    {"Dubois", "dubois"},   {"Eriksen", "eriksen"},     {"Fischer", "fischer"},
    {"García", "garcia"},   {"Hughes", "hughes"},       {"Ivanova", "ivanova"},
    {"Jensen", "jensen"},   {"Kowalski", "kowalski"},   {"Lopez", "lopez"},
    {"Müller", "mueller"},  {"Nakamura", "nakamura"},   {"O'Brien", "obrien"},
    {"Patel", "patel"},     {"Quinlan", "quinlan"},     {"Rossi", "rossi"},
    {"Schmidt", "schmidt"}, {"Tanaka", "tanaka"},       {"Urban", "urban"},
    {"Varga", "varga"},     {"Walsh", "walsh"},         {"Xu", "xu"},
    {"Young", "young"},     {"Zieliński", "zielinski"},
}};

// Upper-cases ASCII letters only and returns every other byte unchanged, with no dependence on
// locale; it is only fed the first byte of an ASCII spelling.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A list entry, with a number after it once the list has been used up.
std::string fromList(std::string_view item, std::size_t round)
{
    std::string name(item);
    // Round 0 gives the bare entry, and round 1 appends " 2", so the second pass through kPhases
    // reads "Initiation 2", "Design 2" and so on.
    if (round > 0) {
        name += ' ';
        name += std::to_string(round + 1);
    }
    return name;
}

} // namespace

// The ordinal selects the entry by remainder and the round by quotient: level 1 with ordinal 15
// gives index 1 and round 1, which is "Design 2".
std::string summaryName(int level, int ordinal)
{
    const auto n = static_cast<std::size_t>(ordinal);
    switch (level) {
    case 1: return fromList(kPhases[n % kPhases.size()], n / kPhases.size());
    case 2: return fromList(kZones[n % kZones.size()], n / kZones.size());
    case 3:
        if (ordinal == 0)
            return "Basement";
        if (ordinal == 1)
            return "Ground floor";
        // Ordinal 2 is "Level 1" and ordinal 5 is "Level 4", so the numbering starts just above
        // the ground floor.
        return "Level " + std::to_string(ordinal - 1);
    default: return fromList(kPackages[n % kPackages.size()], n / kPackages.size());
    }
}

std::string activityName(Rng &rng)
{
    std::string name(rng.pick(kActivities));
    const int r = rng.below(100);
    // One draw chooses the suffix: r below 15 adds a zone, 15 to 24 a grid reference, 25 to 29 a
    // side, and anything higher leaves the name bare.
    if (r < 15) {
        name += " – zone ";
        name += std::to_string(rng.range(1, 12));
    } else if (r < 25) {
        name += " – grid ";
        // The grid letter is counted from 'A' by a second draw, and a number follows it.
        name += static_cast<char>('A' + rng.below(8));
        name += std::to_string(rng.range(1, 9));
    } else if (r < 30) {
        name += rng.percent(50) ? " (east)" : " (west)";
    }
    return name;
}

std::string innerMilestoneName(Rng &rng)
{
    return std::string(rng.pick(kMilestones));
}

std::string taskNotes(Rng &rng)
{
    std::string notes;
    // Sentences are joined by '\n', with no break after the last one; the plain branch returns
    // before any RTF is built.
    if (rng.percent(55)) {
        const int sentences = rng.range(1, 3);
        for (int i = 0; i < sentences; ++i) {
            if (i > 0)
                notes += '\n';
            notes += rng.pick(kPlainSentences);
        }
        return notes;
    }
    notes += kRtfHead;
    const int paragraphs = rng.range(1, 2);
    for (int i = 0; i < paragraphs; ++i) {
        // Each paragraph is followed by \par and a newline, and the closing brace follows only the
        // last one.
        notes += rng.pick(kRtfParagraphs);
        notes += "\\par\n";
    }
    notes += "}";
    return notes;
}

// Both parts are drawn independently, so repeated names can occur; "José García" gives initials
// "JG" and an address that begins "jose.garcia".
Person personName(Rng &rng)
{
    const NamePart &first = rng.pick(kFirstNames);
    const NamePart &last = rng.pick(kLastNames);
    Person p;
    p.name = std::string(first.text) + ' ' + std::string(last.text);
    // Builds a two-character string from the capitalised first ASCII letters of each part.
    p.initials = {upper(first.ascii[0]), upper(last.ascii[0])};
    p.email = std::string(first.ascii) + '.' + std::string(last.ascii) + "@riverside.example";
    return p;
}

} // namespace vs::bench
