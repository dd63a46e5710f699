/*
 * Explains why each leaf task starts where it does and which tasks drive it. explainDates turns a
 * project into a DriverAnalysis: it maps the outline by position, indexes the schedule input's
 * links by the task they are declared on and the task they come from, converts leaf dates to
 * working-day offsets from the origin, and picks a DateReason per leaf from what its links, its
 * own date and its constraint allow. Queries then run on that analysis: explanation and
 * successorsOf feed explainTaskAt, drivingPredecessors counts drivers, and relatedTasks walks
 * links both ways. A link drives a Predecessors leaf when the start it allows equals the leaf's
 * start.
 */
#include "analysis/explain.h"

#include "model/outline.h"
#include "model/uid_index.h"
#include "schedule/engine.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>
#include <span>
#include <unordered_set>

namespace vs::analysis {

using schedule::DependencyType;
using schedule::LeafRange;
using schedule::ScheduleLink;

// Maps a reason to its text key; Earlier is handled after the switch, so any value not named in it
// also yields "earlier".
std::string_view dateReasonName(DateReason reason)
{
    switch (reason) {
    case DateReason::Summary: return "summary";
    case DateReason::Undated: return "undated";
    case DateReason::Manual: return "manual";
    case DateReason::Started: return "started";
    case DateReason::Alap: return "alap";
    case DateReason::Constraint: return "constraint";
    case DateReason::Predecessors: return "predecessors";
    case DateReason::ProjectStart: return "projectStart";
    case DateReason::OwnDate: return "ownDate";
    case DateReason::Later: return "later";
    case DateReason::Earlier: break;
    }
    return "earlier";
}

// Same pattern as dateReasonName: Successor, and any value the switch does not name, fall through
// to "successor".
std::string_view taskRoleName(TaskRole role)
{
    switch (role) {
    case TaskRole::DrivingPredecessor: return "drivingPredecessor";
    case TaskRole::Predecessor: return "predecessor";
    case TaskRole::DrivenSuccessor: return "drivenSuccessor";
    case TaskRole::Successor: break;
    }
    return "successor";
}

namespace {

// kNone marks a missing parent, leaf or Top2 slot; kNoValue marks an undated leaf's value and is
// ignored by Top2::add, so it can never win a best.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();

// Converts the engine's dependency type to the model's; FINISH_TO_START and any value outside the
// switch give FS.
model::LinkType linkTypeOf(DependencyType type)
{
    switch (type) {
    case DependencyType::START_TO_START: return model::LinkType::SS;
    case DependencyType::FINISH_TO_FINISH: return model::LinkType::FF;
    case DependencyType::START_TO_FINISH: return model::LinkType::SF;
    case DependencyType::FINISH_TO_START: break;
    }
    return model::LinkType::FS;
}

// Links that read a predecessor's finish (else its start), and links whose allowed
// start takes the successor's duration off.
bool readsFinish(DependencyType type)
{
    return type == DependencyType::FINISH_TO_START || type == DependencyType::FINISH_TO_FINISH;
}

bool takesDuration(DependencyType type)
{
    // For FF the successor's end must reach the predecessor's end plus lag, so the start it is
    // allowed is that value minus its own duration; SF works the same from the predecessor's
    // start.
    return type == DependencyType::FINISH_TO_FINISH || type == DependencyType::START_TO_FINISH;
}

// A flat map from day numbers (or offsets) to a value worked out once: a plan
// has far fewer distinct dates than it has tasks.
class DayCache
{
public:
    // Looks a key up and computes its value only on first sight; the table grows before probing so
    // it stays at most half full, which keeps probe chains short and guarantees slotOf finds a
    // free slot. The first call grows the empty table to 64 slots.
    template<typename Compute>
    std::int64_t get(std::int64_t key, Compute compute)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        std::size_t i = slotOf(key);
        if (!m_slots[i].used) {
            // compute runs only here, so each distinct key costs one calendar call however often
            // it is asked for.
            m_slots[i] = {key, compute(key), true};
            ++m_size;
        }
        return m_slots[i].value;
    }

private:
    // used tells a filled slot from an empty one, since any int64, 0 included, can be a key.
    struct Slot
    {
        std::int64_t key = 0;
        std::int64_t value = 0;
        bool used = false;
    };

    // Multiplicative hash of the key masked to the table size, which grow keeps a power of two,
    // then linear probing to the slot holding the key or to the first empty one.
    std::size_t slotOf(std::int64_t key) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (m_slots[i].used && m_slots[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    // Doubles the table, to at least 64 slots, and reinserts every used slot, because a slot's
    // position depends on the mask; m_size is unchanged.
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        for (const Slot &slot : old) {
            if (slot.used)
                m_slots[slotOf(slot.key)] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

// Working-day offsets from the origin and back, each distinct day once.
class Offsets
{
public:
    // Keeps a reference to the calendar, so the calendar must outlive this object.
    Offsets(const schedule::WorkCalendar &calendar, Day origin)
        : m_calendar(calendar)
        , m_origin(origin)
    {}

    // The offset of the first working day on or after day.
    std::int64_t of(Day day)
    {
        // The day is snapped forward before counting, so a non-working day shares the offset of
        // the next working day.
        return m_offsets.get(
            day, [&](Day d) { return m_calendar.between(m_origin, m_calendar.onOrAfter(d)); });
    }

    // The reverse mapping, cached per offset: the calendar day n working days after the origin,
    // used to turn an allowed start offset back into a Day.
    Day dayAt(std::int64_t offset)
    {
        return m_days.get(offset,
                          [&](std::int64_t n) { return m_calendar.addWorking(m_origin, n); });
    }

private:
    const schedule::WorkCalendar &m_calendar;
    Day m_origin;
    DayCache m_offsets;
    DayCache m_days;
};

// The two best values over distinct leaves, so the best of all but one leaf is known
// whatever that leaf is.
struct Top2
{
    // Once both are set, value[0] >= value[1] and leaf[0] != leaf[1]; empty slots hold kNoValue
    // and kNone.
    std::int64_t value[2] = {kNoValue, kNoValue};
    std::uint32_t leaf[2] = {kNone, kNone};

    // A value for a leaf already held only raises that leaf's own slot, swapping the two when slot
    // 1 overtakes slot 0; a new leaf displaces slot 0 or slot 1 only with a strictly greater
    // value, so on ties the leaf seen first stays.
    void add(std::int64_t v, std::uint32_t l)
    {
        if (v == kNoValue)
            return;
        if (l == leaf[0]) {
            value[0] = std::max(value[0], v);
        } else if (l == leaf[1]) {
            if (v > value[1]) {
                value[1] = v;
                if (value[1] > value[0]) {
                    std::swap(value[0], value[1]);
                    std::swap(leaf[0], leaf[1]);
                }
            }
        } else if (v > value[0]) {
            value[1] = value[0];
            leaf[1] = leaf[0];
            value[0] = v;
            leaf[0] = l;
        } else if (v > value[1]) {
            value[1] = v;
            leaf[1] = l;
        }
    }
    // Merges another Top2 by adding its two entries; its empty entries are dropped by the kNoValue
    // check.
    void add(const Top2 &other)
    {
        for (int i = 0; i < 2; ++i)
            add(other.value[i], other.leaf[i]);
    }
    // Because the two leaves differ, excluding one leaf at worst falls back to slot 1: with 9 at
    // leaf 4 and 7 at leaf 2, bestExcept(4) is 7 and bestExcept(5) is 9. kNoValue means no other
    // leaf is known.
    std::int64_t bestExcept(std::uint32_t l) const { return leaf[0] != l ? value[0] : value[1]; }
};

// The best two values over a run of leaves, from a segment tree built once.
class RunBest
{
public:
    // Pads to a power of two leaves (5 values give m_size 8 and 16 nodes), fills leaf i at m_size
    // + i, then builds each inner node from its two children, bottom up; padding nodes stay empty.
    explicit RunBest(const std::vector<std::int64_t> &values)
    {
        while (m_size < values.size())
            m_size *= 2;
        m_tree.resize(2 * m_size);
        for (std::size_t i = 0; i < values.size(); ++i)
            m_tree[m_size + i].add(values[i], static_cast<std::uint32_t>(i));
        for (std::size_t i = m_size; i-- > 1;) {
            m_tree[i] = m_tree[2 * i];
            m_tree[i].add(m_tree[2 * i + 1]);
        }
    }
    // Iterative segment-tree query over the half-open range [run.first, run.end): both bounds
    // climb one level per step, taking the lone boundary node whenever l or r is odd. An empty run
    // adds nothing.
    void addTo(Top2 &out, LeafRange run) const
    {
        for (std::size_t l = run.first + m_size, r = run.end + m_size; l < r; l /= 2, r /= 2) {
            if (l & 1)
                out.add(m_tree[l++]);
            if (r & 1)
                out.add(m_tree[--r]);
        }
    }

private:
    // Starts at 1 so the doubling loop ends on a power of two even for an empty input.
    std::size_t m_size = 1;
    std::vector<Top2> m_tree;
};

} // namespace

// Leaves sorted by a value, then by position: the leaves of a run with a given value
// are found by binary search.
struct DriverAnalysis::Lookup
{
    using Entries = std::vector<std::pair<std::int64_t, std::uint32_t>>;
    Entries byStart;    // what start links read
    Entries byEnd;      // what finish links read
    Entries needStart;  // leaves whose start their predecessors set: that start
    Entries needFinish; // the same, plus the leaf's duration

    // Entries are sorted (value, leaf) pairs, so lower_bound on (value, run.first) lands on the
    // first leaf of that value inside the run, and the loop stops at another value or at run.end;
    // leaves are visited in position order. explainDates sorts every vector before storing the
    // lookup.
    template<typename Visit>
    static void forEach(const Entries &entries, std::int64_t value, LeafRange run, Visit visit)
    {
        auto it = std::lower_bound(entries.begin(), entries.end(),
                                   std::pair<std::int64_t, std::uint32_t>(value, run.first));
        for (; it != entries.end() && it->first == value && it->second < run.end; ++it)
            visit(it->second);
    }
};

// Copies every member but m_index, which is then rebuilt over this object's own leaves.
DriverAnalysis::DriverAnalysis(const DriverAnalysis &other)
    : calendar(other.calendar)
    , calendarName(other.calendarName)
    , origin(other.origin)
    , m_leaves(other.m_leaves)
    , m_links(other.m_links)
    , m_fromRanges(other.m_fromRanges)
    , m_minutesPerDay(other.m_minutesPerDay)
    , m_parent(other.m_parent)
    , m_end(other.m_end)
    , m_uids(other.m_uids)
    , m_leafOf(other.m_leafOf)
    , m_modelOf(other.m_modelOf)
    , m_linksOn(other.m_linksOn)
    , m_linksFromStart(other.m_linksFromStart)
    , m_linksFrom(other.m_linksFrom)
    , m_namedStart(other.m_namedStart)
    , m_named(other.m_named)
    , m_lookup(other.m_lookup)
{
    buildIndex();
}

// Builds a full copy, index included, then move-assigns it; self-assignment is skipped.
DriverAnalysis &DriverAnalysis::operator=(const DriverAnalysis &other)
{
    if (this != &other) {
        DriverAnalysis copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The index views the uids held here, so a copy builds its own.
void DriverAnalysis::buildIndex()
{
    // Sized for the leaf count and keyed by each leaf's uid, so lookups give leaf positions, not
    // outline positions.
    m_index = model::UidIndex(m_leaves.size());
    for (std::size_t i = 0; i < m_leaves.size(); ++i)
        m_index.insert(m_leaves[i].why.uid, static_cast<std::uint32_t>(i));
}

std::optional<std::uint32_t> DriverAnalysis::leafIndex(std::string_view uid) const
{
    return m_index.find(uid);
}

// Null when the uid names no leaf of the analysis.
const LeafReason *DriverAnalysis::drives(std::string_view uid) const
{
    const auto i = leafIndex(uid);
    return i ? &m_leaves[*i].why : nullptr;
}

// A lag in minutes wins and is turned into whole days with divideRoundHalfUp over the calendar's
// minutes per day; otherwise the lag in days is used. Either is clamped to plus or minus
// kMaxSpanDays so offsets stay bounded.
std::int64_t DriverAnalysis::lagOf(const ScheduleLink &link) const
{
    const std::int64_t lag = link.lagMinutes
                                 ? schedule::divideRoundHalfUp(*link.lagMinutes, m_minutesPerDay)
                                 : link.lag;
    return std::clamp(lag, -schedule::kMaxSpanDays, schedule::kMaxSpanDays);
}

// Exclusive end offset: start 5 with duration 3 ends at 8, and a finish offset of 7 also ends at
// 8; when a finish offset is known it wins over the duration.
std::optional<std::int64_t> DriverAnalysis::Leaf::end() const
{
    if (!start)
        return std::nullopt;
    // A started milestone ends the day after its start, as the engine places it, unless
    // it stands at the end of its day.
    if (milestone)
        return *start + (started && !atDayEnd ? 1 : 0);
    return finish ? *finish + 1 : *start + duration;
}

// The earliest start offset the link lets the successor take: the predecessor's end (FS, FF) or
// start (SS, SF) plus lag, less the successor's duration for FF and SF. FS with end 8 and lag 2
// allows 10; FF with end 8, lag 0 and a 3-day successor allows 5. None when either leaf is
// undated.
std::optional<std::int64_t> DriverAnalysis::allowedBy(const ScheduleLink &link,
                                                      std::uint32_t predecessor,
                                                      std::uint32_t successor) const
{
    const Leaf &p = m_leaves[predecessor];
    const Leaf &s = m_leaves[successor];
    if (!s.start || !p.start)
        return std::nullopt;
    const std::int64_t base = readsFinish(link.type) ? *p.end() : *p.start;
    return base + lagOf(link) - (takesDuration(link.type) ? s.duration : 0);
}

// Only a leaf whose reason is Predecessors can be driven, and only by a link whose allowed start
// is exactly its start offset; a link that allows less leaves slack.
bool DriverAnalysis::drivesLeaf(const ScheduleLink &link,
                                std::uint32_t predecessor,
                                std::uint32_t successor) const
{
    const Leaf &s = m_leaves[successor];
    return s.why.reason == DateReason::Predecessors
           && allowedBy(link, predecessor, successor) == s.start;
}

// The links that reach a leaf, as its list of predecessors orders them: those
// declared on its outermost ancestor first, the leaf's own last.
template<typename Visit>
void DriverAnalysis::forEachLinkInto(std::uint32_t leaf, Visit visit) const
{
    // Collects the leaf's model task and its ancestors, then visits the outermost first;
    // m_linksOn[t] up to m_linksOn[t+1] indexes m_links directly, so this relies on the links
    // being grouped by declaredOn in outline order.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t t = m_modelOf[leaf]; t != kNone; t = m_parent[t])
        chain.push_back(t);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (std::uint32_t k = m_linksOn[*it]; k < m_linksOn[*it + 1]; ++k)
            visit(k);
    }
}

namespace {

// Runs must be sorted and disjoint: upper_bound finds the first run ending after the leaf, and the
// leaf is inside only if that run also starts at or before it. With runs [2,5) and [8,10), leaf 6
// finds [8,10) and is out, while leaf 9 is in.
bool inRuns(std::span<const LeafRange> runs, std::uint32_t leaf)
{
    const auto it = std::upper_bound(runs.begin(), runs.end(), leaf,
                                     [](std::uint32_t l, const LeafRange &r) { return l < r.end; });
    return it != runs.end() && it->first <= leaf;
}

} // namespace

// The links that leave a leaf: those declared from it or from a summary above it,
// unless an earlier link of the same type already joined it to their successors.
template<typename Visit>
void DriverAnalysis::forEachLinkFrom(std::uint32_t leaf, Visit visit) const
{
    // Walks from the leaf's model task up through each ancestor, since a link declared from a
    // summary can leave the leaves under it; a link is visited only when its from-runs contain
    // this leaf.
    for (std::uint32_t d = m_modelOf[leaf]; d != kNone; d = m_parent[d]) {
        for (std::uint32_t i = m_linksFromStart[d]; i < m_linksFromStart[d + 1]; ++i) {
            const ScheduleLink &link = m_links[m_linksFrom[i]];
            if (inRuns({m_fromRanges.data() + link.fromFirst, link.fromEnd - link.fromFirst}, leaf))
                visit(m_linksFrom[i]);
        }
    }
}

// The predecessors that set a leaf's start, in its list's order, once per link.
namespace {

// Without a set every call passes; with one, each (link, value) pair passes once, so a walk
// sharing the set never scans the same link for the same value twice.
bool firstTime(std::set<std::pair<std::uint32_t, std::int64_t>> *asked,
               std::uint32_t link,
               std::int64_t value)
{
    return !asked || asked->insert({link, value}).second;
}

} // namespace

template<typename Visit>
void DriverAnalysis::forEachDriver(std::uint32_t leaf,
                                   Visit visit,
                                   std::set<std::pair<std::uint32_t, std::int64_t>> *asked) const
{
    const Leaf &s = m_leaves[leaf];
    // Any other reason means something other than links set the start, so there are no drivers.
    if (s.why.reason != DateReason::Predecessors)
        return;
    forEachLinkInto(leaf, [&](std::uint32_t k) {
        const ScheduleLink &link = m_links[k];
        // The predecessor value that makes allowedBy equal the leaf's start: with start 10 and FS
        // lag 2 the predecessor must end at 8; with FF lag 0 and duration 3 it must end at 13.
        const std::int64_t wanted
            = *s.start - lagOf(link) + (takesDuration(link.type) ? s.duration : 0);
        if (!firstTime(asked, k, wanted))
            return;
        for (std::uint32_t r = link.fromFirst; r < link.fromEnd; ++r) {
            const LeafRange run = m_fromRanges[r];
            const auto check = [&](std::uint32_t p) {
                // Skips the leaf itself, which a run may contain; the drivesLeaf check is what
                // filters the scan path, and on the lookup path it always holds because the
                // entry's value equals wanted.
                if (p != leaf && drivesLeaf(link, p, leaf))
                    visit(p, k);
            };
            // With a lookup, only leaves of the run whose read value equals wanted are visited;
            // without one every leaf is tested, which stays cheap because no link then has more
            // than one leaf in its runs.
            if (m_lookup) {
                Lookup::forEach(readsFinish(link.type) ? m_lookup->byEnd : m_lookup->byStart,
                                wanted, run, check);
            } else {
                for (std::uint32_t p = run.first; p < run.end; ++p)
                    check(p);
            }
        }
    });
}

// The successors whose start a leaf sets, once per link.
template<typename Visit>
void DriverAnalysis::forEachDriven(std::uint32_t leaf,
                                   Visit visit,
                                   std::set<std::pair<std::uint32_t, std::int64_t>> *asked) const
{
    const Leaf &p = m_leaves[leaf];
    // An undated leaf reaches nothing.
    if (!p.start)
        return;
    forEachLinkFrom(leaf, [&](std::uint32_t k) {
        const ScheduleLink &link = m_links[k];
        // The start a successor gets from this link before any duration is taken off: the
        // predecessor's end or start plus lag.
        const std::int64_t reached = (readsFinish(link.type) ? *p.end() : *p.start) + lagOf(link);
        if (!firstTime(asked, k, reached))
            return;
        const auto check = [&](std::uint32_t s) {
            if (s != leaf && drivesLeaf(link, leaf, s))
                visit(s, k);
        };
        // needFinish holds start plus duration for Predecessors leaves, so an FF or SF successor
        // matches when reached minus its duration is its start; needStart matches the others
        // directly. link.to is the run of successors.
        if (m_lookup) {
            Lookup::forEach(takesDuration(link.type) ? m_lookup->needFinish : m_lookup->needStart,
                            reached, link.to, check);
        } else {
            for (std::uint32_t s = link.to.first; s < link.to.end; ++s)
                check(s);
        }
    });
}

std::optional<DateExplanation> DriverAnalysis::explanation(std::string_view uid) const
{
    const auto found = leafIndex(uid);
    if (!found)
        return std::nullopt;
    const std::uint32_t leaf = *found;
    const Leaf &s = m_leaves[leaf];
    DateExplanation out;
    // Starts from the reason fields explainDates stored for the leaf, then adds one entry per
    // predecessor.
    static_cast<LeafReason &>(out) = s.why;

    // Through which summaries each predecessor reaches the leaf: the tasks from the leaf
    // up that name a predecessor, each name's first position on them, and which tasks
    // are named at all.
    const std::uint32_t own = m_modelOf[leaf];
    // Listed from the leaf's own task upwards, skipping tasks that name nothing; each map keeps a
    // name's first index in m_named, because emplace ignores repeats.
    std::vector<std::pair<std::uint32_t, std::unordered_map<std::uint32_t, std::uint32_t>>> named;
    for (std::uint32_t w = own; w != kNone; w = m_parent[w]) {
        if (m_namedStart[w] == m_namedStart[w + 1])
            continue;
        auto &first = named.emplace_back(w, std::unordered_map<std::uint32_t, std::uint32_t>{});
        for (std::uint32_t i = m_namedStart[w]; i < m_namedStart[w + 1]; ++i)
            first.second.emplace(m_named[i], i);
    }
    // Empty when the leaf's own task names the predecessor directly. Otherwise the nearest task w
    // that names the predecessor or one of its ancestors wins, using the name listed first on w,
    // and the list holds that named summary (unless it is the predecessor itself) followed by w
    // (unless w is the leaf's own task).
    const auto through = [&](std::uint32_t predecessor) {
        const std::uint32_t p = m_modelOf[predecessor];
        std::vector<std::string> list;
        if (!named.empty() && named.front().first == own && named.front().second.count(p))
            return list;
        for (const auto &[w, first] : named) {
            std::uint32_t best = kNone;
            std::uint32_t declared = kNone;
            for (std::uint32_t d = p; d != kNone; d = m_parent[d]) {
                const auto at = first.find(d);
                if (at != first.end() && at->second < best) {
                    best = at->second;
                    declared = d;
                }
            }
            if (declared == kNone)
                continue;
            if (declared != p)
                list.push_back(m_uids[declared]);
            if (w != own)
                list.push_back(m_uids[w]);
            return list;
        }
        return list;
    };

    // Offsets of a milestone at the end of its day count one past its shown day, so shown dates
    // step back one working day.
    const std::int64_t shown = s.atDayEnd ? -1 : 0;
    forEachLinkInto(leaf, [&](std::uint32_t k) {
        const ScheduleLink &link = m_links[k];
        for (std::uint32_t r = link.fromFirst; r < link.fromEnd; ++r) {
            for (std::uint32_t p = m_fromRanges[r].first; p < m_fromRanges[r].end; ++p) {
                if (p == leaf)
                    continue;
                // One entry per predecessor leaf per link, dated or not; a leaf joined by two
                // links appears twice, and the leaf itself inside a run is skipped.
                PredecessorExplanation &pe = out.predecessors.emplace_back();
                pe.uid = m_leaves[p].why.uid;
                pe.type = linkTypeOf(link.type);
                pe.lagDays = lagOf(link);
                // Only a dated pair gets a date, clamped to the engine's day range because an
                // offset plus a large lag can fall outside it.
                if (const auto allowed = allowedBy(link, p, leaf))
                    pe.allowsStart = std::clamp(calendar.addWorking(*origin, *allowed + shown),
                                                schedule::kFirstDay, schedule::kLastDay);
                pe.driving = drivesLeaf(link, p, leaf);
                pe.through = through(p);
            }
        }
    });
    return out;
}

std::vector<SuccessorLink> DriverAnalysis::successorsOf(std::string_view uid) const
{
    std::vector<SuccessorLink> out;
    const auto found = leafIndex(uid);
    if (!found)
        return out;
    const std::uint32_t leaf = *found;
    // Each successor leaf of each link leaving this leaf, itself excluded; sorting by (successor,
    // link) groups a successor's links together in link order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reached; // successor, link
    forEachLinkFrom(leaf, [&](std::uint32_t k) {
        const LeafRange to = m_links[k].to;
        for (std::uint32_t s = to.first; s < to.end; ++s) {
            if (s != leaf)
                reached.emplace_back(s, k);
        }
    });
    std::sort(reached.begin(), reached.end());
    for (std::size_t i = 0; i < reached.size();) {
        // A successor reached by several links is driven when any of them drives it.
        std::size_t j = i;
        bool driven = false;
        for (; j < reached.size() && reached[j].first == reached[i].first; ++j)
            driven = driven || drivesLeaf(m_links[reached[j].second], leaf, reached[j].first);
        for (; i < j; ++i) {
            const ScheduleLink &link = m_links[reached[i].second];
            out.push_back(
                {m_leaves[reached[i].first].why.uid, linkTypeOf(link.type), lagOf(link), driven});
        }
    }
    return out;
}

// Up to shown driving predecessor uids plus the total count; empty when the uid is unknown or its
// start is not set by predecessors.
Drivers DriverAnalysis::drivingPredecessors(std::string_view uid, std::size_t shown) const
{
    Drivers out;
    const auto found = leafIndex(uid);
    if (!found)
        return out;
    const std::uint32_t leaf = *found;
    const Leaf &s = m_leaves[leaf];
    if (s.why.reason != DateReason::Predecessors)
        return out;

    // Counted, not listed, where links carry runs of leaves: a leaf keeps one link per
    // predecessor and type, so links of one type never name a predecessor twice.
    if (m_lookup) {
        // Counts with the same wanted value as forEachDriver, but as the distance between two
        // lower_bounds rather than by visiting each entry.
        std::size_t total = 0;
        std::optional<DependencyType> onlyType;
        bool mixed = false;
        forEachLinkInto(leaf, [&](std::uint32_t k) {
            const ScheduleLink &link = m_links[k];
            const std::int64_t wanted
                = *s.start - lagOf(link) + (takesDuration(link.type) ? s.duration : 0);
            const Lookup::Entries &entries
                = readsFinish(link.type) ? m_lookup->byEnd : m_lookup->byStart;
            std::size_t count = 0;
            for (std::uint32_t r = link.fromFirst; r < link.fromEnd; ++r) {
                const LeafRange run = m_fromRanges[r];
                const auto lo
                    = std::lower_bound(entries.begin(), entries.end(),
                                       std::pair<std::int64_t, std::uint32_t>(wanted, run.first));
                const auto hi = std::lower_bound(
                    lo, entries.end(), std::pair<std::int64_t, std::uint32_t>(wanted, run.end));
                count += static_cast<std::size_t>(hi - lo);
                // The leaf may sit in its own predecessor run and match its own wanted value; it
                // does not drive itself, so it is taken off.
                if (leaf >= run.first && leaf < run.end
                    && std::binary_search(lo, hi,
                                          std::pair<std::int64_t, std::uint32_t>(wanted, leaf)))
                    --count;
            }
            if (count == 0)
                return;
            total += count;
            // Becomes true once two contributing links differ in type; a predecessor joined by
            // both could then be counted once per type.
            mixed = mixed || (onlyType && *onlyType != link.type);
            onlyType = link.type;
            // The first few, in the list's order.
            for (std::uint32_t r = link.fromFirst; r < link.fromEnd && out.first.size() < shown;
                 ++r) {
                const LeafRange run = m_fromRanges[r];
                for (auto it
                     = std::lower_bound(entries.begin(), entries.end(),
                                        std::pair<std::int64_t, std::uint32_t>(wanted, run.first));
                     it != entries.end() && it->first == wanted && it->second < run.end
                     && out.first.size() < shown;
                     ++it) {
                    if (it->second != leaf)
                        out.first.push_back(m_leaves[it->second].why.uid);
                }
            }
        });
        // The sum is exact only with a single type; otherwise the partial list is dropped and the
        // scan below recounts with deduplication.
        if (!mixed) {
            out.count = total;
            return out;
        }
        out.first.clear();
    }

    // A predecessor joined by links of several types may drive through more than one.
    std::unordered_set<std::uint32_t> seen;
    // Each distinct predecessor counts once however many links drive through it; the first shown
    // in visit order are listed.
    forEachDriver(leaf, [&](std::uint32_t p, std::uint32_t) {
        if (!seen.insert(p).second)
            return;
        if (out.first.size() < shown)
            out.first.push_back(m_leaves[p].why.uid);
    });
    out.count = seen.size();
    return out;
}

DriverAnalysis explainDates(const model::Project &project)
{
    DriverAnalysis analysis;
    analysis.calendar = schedule::workCalendarOf(project);
    const schedule::WorkCalendar &calendar = analysis.calendar;
    schedule::ScheduleInput input = schedule::buildScheduleInput(project, calendar);
    analysis.calendarName = input.calendarName;
    analysis.m_minutesPerDay = calendar.minutesPerDay();
    // Without a project start there is no origin, no leaf gets a start offset, and every leaf ends
    // up Undated.
    if (input.projectStart)
        analysis.origin = calendar.onOrAfter(*input.projectStart);

    // The outline by position.
    const model::TaskList &tasks = project.tasks;
    const auto n = static_cast<std::uint32_t>(tasks.size());
    analysis.m_parent.assign(n, kNone);
    analysis.m_end.assign(n, n);
    analysis.m_leafOf.assign(n, kNone);
    analysis.m_uids.reserve(n);
    model::UidIndex indexOfUid(n);
    {
        // A stack of open ancestors: each task closes every open task at its level or deeper,
        // setting that task's end to this position, and its parent is whatever stays on top; tasks
        // still open end at n. Levels 1,2,2,1 give parents none,0,0,none and ends 3,2,3,4.
        std::vector<std::uint32_t> open;
        for (std::uint32_t i = 0; i < n; ++i) {
            analysis.m_uids.push_back(tasks[i]->uid);
            indexOfUid.insert(tasks[i]->uid, i);
            while (!open.empty() && tasks[open.back()]->outlineLevel >= tasks[i]->outlineLevel) {
                analysis.m_end[open.back()] = i;
                open.pop_back();
            }
            if (!open.empty())
                analysis.m_parent[i] = open.back();
            open.push_back(i);
        }
    }
    // Leaves are numbered in outline order; leaf k's dates are read from input.tasks[k], so both
    // orders must agree.
    for (std::uint32_t i = 0, leaf = 0; i < n; ++i) {
        if (!model::isSummaryAt(tasks, i)) {
            analysis.m_leafOf[i] = leaf++;
            analysis.m_modelOf.push_back(i);
        }
    }
    // Every predecessor each task names, found or not joined.
    analysis.m_namedStart.assign(n + 1, 0);
    // Uids that resolve to no task are dropped, so m_named holds only positions.
    for (std::uint32_t i = 0; i < n; ++i) {
        for (const model::PredecessorLink &link : tasks[i]->predecessorLinks) {
            if (const auto p = indexOfUid.find(link.predecessorUid))
                analysis.m_named.push_back(*p);
        }
        analysis.m_namedStart[i + 1] = static_cast<std::uint32_t>(analysis.m_named.size());
    }

    // The links, by the task they are declared on (the input's order) and by the task
    // they come from.
    analysis.m_links = std::move(input.links);
    analysis.m_fromRanges = std::move(input.fromRanges);
    const std::vector<ScheduleLink> &links = analysis.m_links;
    // Counting sort: counts go one slot ahead and a prefix sum turns them into starts, so links
    // declared on t are m_linksOn[t] up to m_linksOn[t+1], and likewise by declaredFrom.
    analysis.m_linksOn.assign(n + 1, 0);
    analysis.m_linksFromStart.assign(n + 1, 0);
    for (const ScheduleLink &link : links) {
        ++analysis.m_linksOn[link.declaredOn + 1];
        ++analysis.m_linksFromStart[link.declaredFrom + 1];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        analysis.m_linksOn[i + 1] += analysis.m_linksOn[i];
        analysis.m_linksFromStart[i + 1] += analysis.m_linksFromStart[i];
    }
    analysis.m_linksFrom.resize(links.size());
    {
        // fill starts at each task's first slot and advances as links are placed, so m_linksFrom
        // groups link indices by declaredFrom, in link order within a group.
        std::vector<std::uint32_t> fill(analysis.m_linksFromStart.begin(),
                                        analysis.m_linksFromStart.end() - 1);
        for (std::uint32_t k = 0; k < links.size(); ++k)
            analysis.m_linksFrom[fill[links[k].declaredFrom]++] = k;
    }

    // Each leaf's dates in offsets.
    const auto leafCount = static_cast<std::uint32_t>(input.tasks.size());
    // Offsets from day 0 are never asked for without an origin, because every date below is gated
    // on it.
    Offsets offsets(calendar, analysis.origin.value_or(0));
    analysis.m_leaves.resize(leafCount);
    for (std::uint32_t k = 0; k < leafCount; ++k) {
        const schedule::ScheduleTask &task = input.tasks[k];
        DriverAnalysis::Leaf &d = analysis.m_leaves[k];
        d.why.uid = std::move(input.tasks[k].id);
        d.duration = schedule::taskDurationDays(task, calendar);
        d.milestone = task.isMilestone;
        d.started = task.actualStart || task.status == schedule::TaskState::DONE;
        d.atDayEnd = task.isMilestone && task.atDayEnd;
        if (analysis.origin && task.startDate)
            d.start = offsets.of(*task.startDate) + (d.atDayEnd ? 1 : 0);
        if (analysis.origin && task.dueDate)
            d.finish = offsets.of(*task.dueDate);
    }

    // The start each leaf's links allow: per link the best two predecessors, gathered
    // on the task the link is declared on, then handed down the outline, so that a
    // leaf learns the best of all its links but from itself.
    std::vector<std::int64_t> starts(leafCount, kNoValue);
    // Per-leaf values links read: start offsets and exclusive ends, with kNoValue for undated
    // leaves so they never win.
    std::vector<std::int64_t> ends(leafCount, kNoValue);
    for (std::uint32_t k = 0; k < leafCount; ++k) {
        if (const auto start = analysis.m_leaves[k].start) {
            starts[k] = *start;
            ends[k] = *analysis.m_leaves[k].end();
        }
    }
    std::optional<RunBest> bestStart;
    std::optional<RunBest> bestEnd;
    struct Gathered
    {
        Top2 plain;   // links whose allowed start is the predecessor's value plus the lag
        Top2 less;    // those that take the successor's duration off as well
        Top2 members; // any two predecessors, dated or not
    };
    std::vector<Gathered> own(n);
    bool anyRun = false;
    for (const ScheduleLink &link : links) {
        const std::span<const LeafRange> from(analysis.m_fromRanges.data() + link.fromFirst,
                                              link.fromEnd - link.fromFirst);
        std::uint64_t size = 0;
        for (const LeafRange &run : from)
            size += run.size();
        // Set when some link has more than one predecessor leaf or more than one successor leaf;
        // only then are the sorted lookups built.
        anyRun = anyRun || size > 1 || link.to.size() > 1;
        const bool finish = readsFinish(link.type);
        const std::vector<std::int64_t> &values = finish ? ends : starts;
        Top2 best;
        // Up to 64 predecessor leaves are scanned directly; larger links query a segment tree
        // built once per value kind on first need.
        if (size <= 64) {
            for (const LeafRange &run : from) {
                for (std::uint32_t p = run.first; p < run.end; ++p)
                    best.add(values[p], p);
            }
        } else {
            std::optional<RunBest> &tree = finish ? bestEnd : bestStart;
            if (!tree)
                tree.emplace(values);
            for (const LeafRange &run : from)
                tree->addTo(best, run);
        }
        Gathered &g = own[link.declaredOn];
        Top2 &into = takesDuration(link.type) ? g.less : g.plain;
        const std::int64_t lag = analysis.lagOf(link);
        // Lag is added after picking the best two, which holds because every predecessor of one
        // link shares its lag.
        for (int i = 0; i < 2; ++i) {
            if (best.value[i] != kNoValue)
                into.add(best.value[i] + lag, best.leaf[i]);
        }
        // Two members are enough to know whether a leaf has any predecessor but itself.
        std::uint32_t taken = 0;
        // taken counts across all runs of the link, so each link adds at most two members.
        for (const LeafRange &run : from) {
            for (std::uint32_t p = run.first; p < run.end && taken < 2; ++p, ++taken)
                g.members.add(0, p);
        }
    }

    // Walks the outline in order with a stack of ancestors, each holding its own gathered values
    // merged with all above it, so a leaf's here combines every link declared on it and on each
    // ancestor.
    std::vector<std::pair<std::uint32_t, Gathered>> open; // ancestors with what they hand down
    for (std::uint32_t t = 0; t < n; ++t) {
        while (!open.empty() && analysis.m_end[open.back().first] <= t)
            open.pop_back();
        Gathered here = open.empty() ? Gathered{} : open.back().second;
        here.plain.add(own[t].plain);
        here.less.add(own[t].less);
        here.members.add(own[t].members);
        open.emplace_back(t, here);
        const std::uint32_t k = analysis.m_leafOf[t];
        if (k == kNone)
            continue;

        DriverAnalysis::Leaf &leaf = analysis.m_leaves[k];
        LeafReason &e = leaf.why;
        const model::Task &task = *tasks[t];
        if (!leaf.start) {
            e.reason = DateReason::Undated;
            continue;
        }
        const std::int64_t d = leaf.duration;
        // A milestone at the end of its day names the day before each offset.
        const std::int64_t shown = leaf.atDayEnd ? -1 : 0;
        // Members all carry value 0, so any result other than kNoValue just means some predecessor
        // besides the leaf exists, dated or not.
        const bool hasPredecessors = here.members.bestExcept(k) != kNoValue;
        std::optional<std::int64_t> bestAllowed;
        if (const std::int64_t v = here.plain.bestExcept(k); v != kNoValue)
            bestAllowed = v;
        // FF and SF candidates lose the leaf's duration before competing: plain best 10 and less
        // best 14 with duration 3 give max(10, 11) = 11.
        if (const std::int64_t v = here.less.bestExcept(k); v != kNoValue)
            bestAllowed = std::max(bestAllowed.value_or(v - d), v - d);
        std::optional<std::int64_t> linksStart;
        // With predecessors, the links' start is at least the origin, offset 0, and is 0 when none
        // of them is dated.
        if (hasPredecessors)
            linksStart = std::max<std::int64_t>(0, bestAllowed.value_or(0));

        const std::int64_t ownStart = *leaf.start;
        const schedule::ScheduleTask &scheduled = input.tasks[k];
        std::optional<std::int64_t> constraintStart;
        bool hard = false;
        // Constraint dates become a start offset: a finish constraint on offset 10 for a 3-day
        // task gives start 8, covering days 8, 9 and 10.
        if (scheduled.constraintType && scheduled.constraintDate) {
            const std::int64_t c = offsets.of(*scheduled.constraintDate);
            switch (*scheduled.constraintType) {
            case model::ConstraintType::MFO:
            case model::ConstraintType::FNET:
                // Without duration a task finishes on the day it starts.
                constraintStart = d == 0 ? c : c + 1 - d;
                break;
            case model::ConstraintType::MSO:
            case model::ConstraintType::SNET: constraintStart = c; break;
            default: break;
            }
            hard = *scheduled.constraintType == model::ConstraintType::MSO
                   || *scheduled.constraintType == model::ConstraintType::MFO;
        }

        // A must-start-on or must-finish-on date wins; else the latest of what
        // the links (or, without links, the task's own date) and the constraint allow.
        std::int64_t allowedStart = linksStart ? *linksStart : std::max<std::int64_t>(0, ownStart);
        if (constraintStart)
            allowedStart = hard ? *constraintStart : std::max(allowedStart, *constraintStart);
        // Stored as a calendar day, stepped back for end-of-day milestones.
        e.allowedStart = offsets.dayAt(allowedStart + shown);

        // First match wins, in this order: manual, any progress, ALAP, a start that differs from
        // the allowed one, a constraint that holds the start, then predecessors, own date or
        // project start.
        if (task.isManual) {
            e.reason = DateReason::Manual;
        } else if (task.percentComplete > 0) {
            e.reason = DateReason::Started;
        } else if (task.constraintType == model::ConstraintType::ALAP) {
            e.reason = DateReason::Alap;
        } else if (ownStart != allowedStart) {
            e.reason = ownStart > allowedStart ? DateReason::Later : DateReason::Earlier;
            // The gap is the absolute difference in working-day offsets: own 12 against allowed 9
            // gives Later by 3.
            e.gapDays = ownStart > allowedStart ? ownStart - allowedStart : allowedStart - ownStart;
        } else if (constraintStart == ownStart
                   && (hard || (linksStart ? *constraintStart > *linksStart : ownStart > 0))) {
            e.reason = DateReason::Constraint;
        } else if (linksStart) {
            // Its drivers are the predecessors whose allowed start is its own.
            e.reason
                = bestAllowed == ownStart ? DateReason::Predecessors : DateReason::ProjectStart;
        } else {
            e.reason = ownStart > 0 ? DateReason::OwnDate : DateReason::ProjectStart;
        }
    }

    // With runs of leaves at a link's ends, drivers are found by value.
    if (anyRun) {
        auto lookup = std::make_shared<DriverAnalysis::Lookup>();
        for (std::uint32_t k = 0; k < leafCount; ++k) {
            const DriverAnalysis::Leaf &leaf = analysis.m_leaves[k];
            if (!leaf.start)
                continue;
            // Only dated leaves get entries, and only Predecessors leaves go into the need lists,
            // since only those can be driven.
            lookup->byStart.emplace_back(*leaf.start, k);
            lookup->byEnd.emplace_back(*leaf.end(), k);
            if (leaf.why.reason == DateReason::Predecessors) {
                lookup->needStart.emplace_back(*leaf.start, k);
                lookup->needFinish.emplace_back(*leaf.start + leaf.duration, k);
            }
        }
        for (auto *entries :
             {&lookup->byStart, &lookup->byEnd, &lookup->needStart, &lookup->needFinish})
            std::sort(entries->begin(), entries->end());
        analysis.m_lookup = std::move(lookup);
    }
    // Built last, once every leaf's uid is in place.
    analysis.buildIndex();
    return analysis;
}

// Finds the task by uid in the project's list; none when absent.
std::optional<TaskExplanation>
explainTask(const model::Project &project, const DriverAnalysis &analysis, std::string_view uid)
{
    const auto index = model::indexOfUid(project.tasks, uid);
    if (!index)
        return std::nullopt;
    return explainTaskAt(project, analysis, *index);
}

// index must be a valid position in the project the analysis was built from.
TaskExplanation
explainTaskAt(const model::Project &project, const DriverAnalysis &analysis, std::size_t index)
{
    const model::TaskList &tasks = project.tasks;
    const model::Task &task = *tasks[index];
    const schedule::WorkCalendar &calendar = analysis.calendar;

    TaskExplanation out;
    out.uid = task.uid;
    out.calendarName = analysis.calendarName;
    // ASAP counts as no constraint.
    if (task.constraintType && *task.constraintType != model::ConstraintType::ASAP)
        out.constraint = ConstraintInfo{*task.constraintType, schedule::dayOf(task.constraintDate)};
    if (const auto deadline = schedule::dayOf(task.deadline)) {
        // Lateness is the working days from the deadline to the finish, both snapped forward to
        // working days, never negative, and 0 without a finish.
        std::int64_t late = 0;
        if (const auto finish = schedule::dayOf(task.finish))
            late = std::max<std::int64_t>(
                0, calendar.between(calendar.onOrAfter(*deadline), calendar.onOrAfter(*finish)));
        out.deadline = DeadlineInfo{*deadline, late};
    }

    // The span names the leaf with the earliest start and the one with the latest finish; strict
    // comparisons keep the first leaf on ties, and no span is set unless both are found.
    if (model::isSummaryAt(tasks, index)) {
        out.reason = DateReason::Summary;
        out.isSummary = true;
        std::optional<std::pair<Day, std::size_t>> first;
        std::optional<std::pair<Day, std::size_t>> last;
        for (const std::size_t leaf : model::leafTasks(tasks, index)) {
            if (const auto start = schedule::dayOf(tasks[leaf]->start);
                start && (!first || *start < first->first))
                first = {{*start, leaf}};
            if (const auto finish = schedule::dayOf(tasks[leaf]->finish);
                finish && (!last || *finish > last->first))
                last = {{*finish, leaf}};
        }
        if (first && last)
            out.span = SummarySpan{tasks[first->second]->uid, tasks[last->second]->uid};
        return out;
    }

    auto entry = analysis.explanation(task.uid);
    // A task that is not a leaf of the analysis is reported as undated.
    if (!entry) {
        out.reason = DateReason::Undated;
        return out;
    }
    static_cast<DateExplanation &>(out) = std::move(*entry);
    for (const SuccessorLink &link : analysis.successorsOf(task.uid))
        out.successors.push_back({link.uid, link.type, link.lagDays, link.driven});
    return out;
}

namespace {

// Leaves taken once each: the next one not taken at or after a position.
class Untaken
{
public:
    // Slot count is a sentinel that is never taken, so from always stops at count or below.
    explicit Untaken(std::size_t count)
        : m_next(count + 1)
    {
        for (std::size_t i = 0; i <= count; ++i)
            m_next[i] = static_cast<std::uint32_t>(i);
    }
    // Follows next links to the root, then points every visited slot straight at it, so later
    // lookups over taken leaves are short. After take(3) and take(4), from(3) returns 5.
    std::uint32_t from(std::uint32_t at)
    {
        std::uint32_t root = at;
        while (m_next[root] != root)
            root = m_next[root];
        while (m_next[at] != root) {
            const std::uint32_t next = m_next[at];
            m_next[at] = root;
            at = next;
        }
        return root;
    }
    // Links the taken slot to the next position; from resolves the chain later.
    void take(std::uint32_t at) { m_next[at] = at + 1; }

private:
    std::vector<std::uint32_t> m_next;
};

} // namespace

std::unordered_map<std::string, TaskRole> relatedTasks(const DriverAnalysis &analysis,
                                                       std::string_view uid)
{
    std::unordered_map<std::string, TaskRole> roles;
    const auto start = analysis.leafIndex(uid);
    if (!start)
        return roles;
    const std::size_t count = analysis.m_leaves.size();

    // Every leaf reached from the start, the start itself left out. A link is walked
    // once for all its leaves, and a task whose links are all walked is passed over,
    // so the work follows the links as stored.
    const auto everyLeaf = [&](bool upstream) {
        std::vector<bool> reached(count, false);
        Untaken untaken(count);
        // Taken up front so the start is never reached or queued.
        untaken.take(*start);
        std::vector<bool> linkDone(analysis.m_links.size(), false);
        std::vector<bool> taskDone(analysis.m_parent.size(), false);
        std::deque<std::uint32_t> queue{*start};
        // Jumps over taken leaves, so each leaf enters the queue at most once and each run costs
        // only its untaken leaves.
        const auto takeRun = [&](LeafRange run) {
            for (std::uint32_t p = untaken.from(run.first); p < run.end; p = untaken.from(p)) {
                untaken.take(p);
                reached[p] = true;
                queue.push_back(p);
            }
        };
        while (!queue.empty()) {
            const std::uint32_t leaf = queue.front();
            queue.pop_front();
            // A leaf's links live on its task and on every ancestor; an ancestor already done
            // covers this leaf too.
            for (std::uint32_t t = analysis.m_modelOf[leaf]; t != kNone; t = analysis.m_parent[t]) {
                if (taskDone[t])
                    continue;
                bool all = true;
                const auto walk = [&](std::uint32_t k) {
                    const ScheduleLink &link = analysis.m_links[k];
                    if (upstream) {
                        for (std::uint32_t r = link.fromFirst; r < link.fromEnd; ++r)
                            takeRun(analysis.m_fromRanges[r]);
                    } else {
                        takeRun(link.to);
                    }
                    linkDone[k] = true;
                };
                if (upstream) {
                    // Every link declared on an ancestor reaches the leaf.
                    for (std::uint32_t k = analysis.m_linksOn[t]; k < analysis.m_linksOn[t + 1];
                         ++k)
                        walk(k);
                } else {
                    // A link from an ancestor may have left this leaf to an earlier one.
                    for (std::uint32_t i = analysis.m_linksFromStart[t];
                         i < analysis.m_linksFromStart[t + 1]; ++i) {
                        const std::uint32_t k = analysis.m_linksFrom[i];
                        if (linkDone[k])
                            continue;
                        const ScheduleLink &link = analysis.m_links[k];
                        if (inRuns({analysis.m_fromRanges.data() + link.fromFirst,
                                    link.fromEnd - link.fromFirst},
                                   leaf))
                            walk(k);
                        else
                            all = false;
                    }
                }
                // Upstream an ancestor is done after one visit; downstream only once every link
                // from it has been walked, since a link skipped here may still contain a later
                // leaf.
                taskDone[t] = all;
            }
        }
        return reached;
    };
    // The same through driving links only.
    const auto drivingOnly = [&](bool upstream) {
        std::vector<bool> reached(count, false);
        // Marked so the start is never queued again, then cleared before returning.
        reached[*start] = true;
        std::deque<std::uint32_t> queue{*start};
        // One set for the whole walk, so each (link, value) pair is scanned once.
        std::set<std::pair<std::uint32_t, std::int64_t>> asked;
        while (!queue.empty()) {
            const std::uint32_t leaf = queue.front();
            queue.pop_front();
            const auto visit = [&](std::uint32_t other, std::uint32_t) {
                if (!reached[other]) {
                    reached[other] = true;
                    queue.push_back(other);
                }
            };
            if (upstream)
                analysis.forEachDriver(leaf, visit, &asked);
            else
                analysis.forEachDriven(leaf, visit, &asked);
        }
        reached[*start] = false;
        return reached;
    };

    // A leaf found both upstream and downstream keeps its predecessor role, because successor
    // roles are only added for uids not yet in the map.
    const std::vector<bool> upstream = everyLeaf(true);
    const std::vector<bool> driving = drivingOnly(true);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (upstream[k])
            roles[analysis.m_leaves[k].why.uid]
                = driving[k] ? TaskRole::DrivingPredecessor : TaskRole::Predecessor;
    }
    const std::vector<bool> downstream = everyLeaf(false);
    const std::vector<bool> driven = drivingOnly(false);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (downstream[k] && !roles.count(analysis.m_leaves[k].why.uid))
            roles[analysis.m_leaves[k].why.uid]
                = driven[k] ? TaskRole::DrivenSuccessor : TaskRole::Successor;
    }
    return roles;
}

} // namespace vs::analysis
