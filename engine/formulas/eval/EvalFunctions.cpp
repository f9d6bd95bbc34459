// The function registry and the argument helpers the families share.
#include "engine/formulas/eval/EvalFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "engine/formulas/eval/EvalHelpers.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Wildcard.h"

namespace sorvelin::engine {

namespace {

// Keeps the table of worksheet functions and the helpers that the function families share. The
// first lookup builds the table: Registry creates it, lets each family enter its functions, then
// marks the arguments that take single values; later lookups only read it. The helpers serve the
// functions themselves: ForEachValue and CollectNumbers walk the values of an argument,
// ParseCriterion and TCriterion::Matches select cells, MakeGrid gives references, arrays and
// scalars one row and column view, and SerialToDate and DateToSerial convert between day numbers
// and calendar dates.
constexpr std::int32_t SlotCount = 1024;

struct TRegistry {
    std::array<TEvalFunctionDef, SlotCount> Slots{};
    std::unordered_map<std::u16string, TEvalFunctionDef> AddIns;
};

// The register functions reach the table through this pointer and not through Registry, because
// they run inside its call_once and entering the same flag again would deadlock. It is null until
// the set-up starts, so nothing may register before that.
TRegistry*& RegistryPtr() {
    static TRegistry* registry = nullptr;
    return registry;
}

// Threads that arrive during the first call wait in call_once until the whole table is filled, so
// a lookup never sees half of it.
const TRegistry& Registry() {
    static std::once_flag once;
    std::call_once(once, [] {
        static TRegistry registry;
        // Must come before the family calls, which write their entries through the pointer.
        RegistryPtr() = &registry;
        RegisterLogicalFunctions();
        RegisterMathFunctions();
        RegisterStatFunctions();
        RegisterTextFunctions();
        RegisterDateFunctions();
        RegisterLookupFunctions();
        RegisterFinancialFunctions();
        RegisterEngineeringFunctions();
        RegisterMoreFunctions();
        // Inside array formulas these repeat over an array where one value belongs:
        // IF, IFERROR and IFNA element by element, the criteria of the *IF functions.
        constexpr std::uint64_t odd = 0xAAAAAAAAAAAAAAAAull, evenFrom2 = 0x5555555555555554ull;
        // The masks follow the registrations because RegisterEvalFunction assigns a whole new
        // definition and so sets ScalarArgs back to 0. 0x7 has bits 0 to 2 set, the condition and
        // both results of IF.
        SetScalarArguments(1, 0x7);         // IF
        SetScalarArguments(480, 0x3);       // IFERROR
        SetScalarArguments(570, 0x3);       // IFNA
        SetScalarArguments(346, 0x2);       // COUNTIF
        SetScalarArguments(345, 0x2);       // SUMIF
        SetScalarArguments(483, 0x2);       // AVERAGEIF
        // The criteria of COUNTIFS stand at the odd argument indexes 1, 3, 5, after their ranges.
        SetScalarArguments(481, odd);       // COUNTIFS
        // Index 0 is the range to add up, so ranges fall on 1, 3, 5 and the criteria on 2, 4, 6.
        SetScalarArguments(482, evenFrom2); // SUMIFS
        SetScalarArguments(484, evenFrom2); // AVERAGEIFS
        SetScalarArguments(64, 0x1);        // MATCH: each value looked up
        SetScalarArguments(101, 0x1);       // HLOOKUP
        SetScalarArguments(102, 0x1);       // VLOOKUP
    });
    return *RegistryPtr();
}

} // namespace

// An id outside 0 to 1023 is ignored without a report, and a second registration of an id replaces
// the first together with its mask.
void RegisterEvalFunction(std::int32_t id, TEvalFunction fn, bool lifted) {
    if (id >= 0 && id < SlotCount) RegistryPtr()->Slots[static_cast<std::size_t>(id)] = {fn, lifted};
}

void SetScalarArguments(std::int32_t id, std::uint64_t mask) {
    if (id >= 0 && id < SlotCount) RegistryPtr()->Slots[static_cast<std::size_t>(id)].ScalarArgs = mask;
}

// The name is stored as given, while the lookup searches for an upper-case name without the
// prefix, so names must be registered in that form.
void RegisterAddInFunction(std::u16string_view name, TEvalFunction fn, bool lifted) {
    RegistryPtr()->AddIns[std::u16string(name)] = {fn, lifted};
}

// The result points into the static table and stays valid for the rest of the run. A slot that no
// family filled has a null Fn and is reported as not computed.
const TEvalFunctionDef* FindEvalFunction(std::int32_t id) {
    if (id < 0 || id >= SlotCount) return nullptr;
    const TEvalFunctionDef& def = Registry().Slots[static_cast<std::size_t>(id)];
    return def.Fn ? &def : nullptr;
}

const TEvalFunctionDef* FindAddInEvalFunction(std::u16string_view name) {
    std::u16string key = ToUpperInv(name);
    // The prefix is six characters long and already upper case here, so _xlfn.workday.intl is
    // looked up as WORKDAY.INTL.
    if (key.starts_with(u"_XLFN.")) key.erase(0, 6);
    const auto& map = Registry().AddIns;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

namespace evalfn {

// Visits cells sheet by sheet, then row by row, and stops with false as soon as visit returns
// false. The direct flag is true only for a value that is the argument itself; cells of references
// and elements of arrays come with false, which lets callers treat a typed text differently from
// one in a range.
bool ForEachValue(TFormulaEvaluator& ev, const TEvalValue& arg,
                  const std::function<bool(const TEvalValue& v, bool direct)>& visit) {
    auto walkRef = [&](const TEvalRef& ref0) {
        const TEvalRef ref = ev.Clip(ref0);
        for (std::int32_t s = ref.Sheet1; s <= ref.Sheet2; ++s)
            for (std::int32_t r = ref.Row1; r <= ref.Row2; ++r)
                for (std::int32_t c = ref.Col1; c <= ref.Col2; ++c)
                    if (!visit(ev.Cell(s, r, c), false)) return false;
        return true;
    };
    switch (arg.Kind) {
    case TEvalKind::Ref:
        return walkRef(arg.Ref);
    case TEvalKind::RefList:
        for (const TEvalRef& r : *arg.Refs)
            if (!walkRef(r)) return false;
        return true;
    case TEvalKind::Array:
        for (const TEvalValue& v : arg.Arr->Items)
            if (!visit(v, false)) return false;
        return true;
    default:
        return visit(arg, true);
    }
}

// Appends to out without clearing it, so several calls can gather into one list; after a failure
// out still holds the numbers found before the error. Booleans and texts inside ranges are skipped
// unless countAll is set, when a text counts as 0.
bool CollectNumbers(TFormulaEvaluator& ev, const TEvalValue* args, std::int32_t argc, std::vector<double>& out,
                    std::uint8_t& err, bool countAll) {
    err = TEvalError::None;
    for (std::int32_t i = 0; i < argc && err == TEvalError::None; ++i) {
        ForEachValue(ev, args[i], [&](const TEvalValue& v, bool direct) {
            switch (v.Kind) {
            case TEvalKind::Number:
                out.push_back(v.Num);
                break;
            case TEvalKind::Bool:
                if (direct || countAll) out.push_back(v.Num);
                break;
            case TEvalKind::Text:
                if (direct) {
                    double x = 0;
                    // A text given directly has to read as a number: "12" adds 12, while "abc"
                    // ends the collection with #VALUE!.
                    if (!EvalTextToNumber(v.Str, x)) {
                        err = TEvalError::Value;
                        return false;
                    }
                    out.push_back(x);
                } else if (countAll) {
                    out.push_back(0);
                }
                break;
            case TEvalKind::Error:
                // The first error in argument order wins, as the outer loop stops once err is set.
                err = v.Err;
                return false;
            case TEvalKind::Missing:
                // An argument left out between separators counts as 0, whereas an empty cell falls
                // to the default case and adds nothing.
                if (direct) out.push_back(0);
                break;
            default:
                break;
            }
            return true;
        });
    }
    return err == TEvalError::None;
}

// Splits a criterion such as ">=10" into an operator and a typed value. Matches reads the operator
// codes as 0 equal, 1 not equal, 2 less, 3 less or equal, 4 greater, 5 greater or equal.
TCriterion ParseCriterion(TFormulaEvaluator& ev, const TEvalValue& c0) {
    TCriterion c;
    const TEvalValue crit = ev.ToScalar(c0);
    if (crit.Kind != TEvalKind::Text) {
        // A criterion taken from an empty cell looks for the number 0, not for empty cells.
        c.Value = crit.Kind == TEvalKind::Empty || crit.Kind == TEvalKind::Missing ? TEvalValue::Number(0) : crit;
        return c;
    }
    std::u16string_view s = crit.Str;
    // The two-character operators must be tried first: with ">" ahead of ">=", the text ">=5"
    // would become greater than "=5".
    static const std::pair<std::u16string_view, int> ops[] = {{u"<>", 1}, {u"<=", 3}, {u">=", 5},
                                                              {u"<", 2},  {u">", 4},  {u"=", 0}};
    bool hadOp = false;
    for (const auto& [text, code] : ops)
        if (s.starts_with(text)) {
            c.Op = code;
            s.remove_prefix(text.size());
            hadOp = true;
            break;
        }
    if (s.empty()) {
        c.MatchEmpty = true;
        // "=" alone finds only empty cells; "" alone finds a formula's empty text as well.
        c.EmptyOnly = hadOp;
        c.Value = TEvalValue::Text(u"");
        if (!hadOp) c.Op = 0;
        return c;
    }
    double x = 0;
    // An error text becomes an error criterion only for equal and not equal; after an ordering
    // operator it goes on to the number, boolean and text readings below.
    for (const std::uint8_t code : {TEvalError::Null, TEvalError::Div0, TEvalError::Value, TEvalError::Ref,
                                    TEvalError::Name, TEvalError::Num, TEvalError::NA})
        if (StringEquals(s, EvalErrorText(code), 1) && (c.Op == 0 || c.Op == 1)) {
            c.Value = TEvalValue::Error(code);
            return c;
        }
    if (EvalTextToNumber(s, x)) {
        c.Value = TEvalValue::Number(x);
    } else if (StringEquals(s, u"TRUE", 1) || StringEquals(s, u"FALSE", 1)) {
        c.Value = TEvalValue::Boolean(StringEquals(s, u"TRUE", 1));
    } else {
        c.TextValue = std::u16string(s);
        c.Value = TEvalValue::Text(ev.Keep(std::u16string(s)));
        // Wildcards work only for equal and not equal; in ">a*" the star is an ordinary character.
        // The tilde is included because an escaped text such as "a~*" also needs the wildcard
        // matcher to read the escape.
        c.Wildcard = (c.Op == 0 || c.Op == 1) && s.find_first_of(u"*?~") != std::u16string_view::npos;
    }
    return c;
}

bool TCriterion::Matches(const TEvalValue& v) const {
    if (MatchEmpty) {
        // With "<>" alone EmptyOnly is set, so a cell holding an empty text counts as not empty
        // and is found.
        const bool empty = v.Kind == TEvalKind::Empty || (!EmptyOnly && v.Kind == TEvalKind::Text && v.Str.empty());
        if (Op == 0) return empty;
        if (Op == 1) return !empty;
        // "<", ">=" and the other orderings with nothing after them find nothing.
        return false;
    }
    // The same error meets "=", and everything else meets "<>": "<>#N/A" finds numbers and texts
    // as well as #DIV/0!.
    if (Value.Kind == TEvalKind::Error) return v.Kind == TEvalKind::Error && v.Err == Value.Err ? Op == 0 : Op == 1;
    // From here on an error value meets no criterion, not even "<>5". A bare "<>" was answered
    // above and does find error cells.
    if (v.Kind == TEvalKind::Error) return false;
    if (Value.Kind == TEvalKind::Text) {
        if (v.Kind != TEvalKind::Text) return Op == 1;
        if (Wildcard) {
            const bool m = WildcardMatch(Value.Str, v.Str, 3, TildeEscapesAll);
            return Op == 0 ? m : !m;
        }
        // The cell stands on the left and the criterion on the right, so ">m" finds texts that
        // sort after m.
        const std::int32_t r = EvalCompareText(v.Str, Value.Str);
        switch (Op) {
        case 0:
            return r == 0;
        case 1:
            return r != 0;
        case 2:
            return r < 0;
        case 3:
            return r <= 0;
        case 4:
            return r > 0;
        default:
            return r >= 0;
        }
    }
    // Number or boolean criteria meet only values of the same kind, but for equality a
    // number text in a cell counts as the number ("10" and 10 both find either).
    if (Value.Kind == TEvalKind::Number && v.Kind == TEvalKind::Text && (Op == 0 || Op == 1)) {
        double t = 0;
        const bool same = EvalTextToNumber(v.Str, t) && t == Value.Num;
        return Op == 0 ? same : !same;
    }
    // Values of another kind satisfy only "<>": an empty cell is found by "<>5" but not by "=0".
    if (v.Kind != Value.Kind) return Op == 1;
    const double x = v.Num, y = Value.Num;
    switch (Op) {
    case 0:
        return x == y;
    case 1:
        return x != y;
    case 2:
        return x < y;
    case 3:
        return x <= y;
    case 4:
        return x > y;
    default:
        return x >= y;
    }
}

// Offsets count from the top left corner and must not be negative. Positions outside an array or
// beyond a scalar give a default value, but a reference is not held to Rows and Cols: a larger
// offset reads the sheet cell found there.
TEvalValue TGrid::At(TFormulaEvaluator& ev, std::int32_t r, std::int32_t c) const {
    if (IsRef) return ev.Cell(Ref.Sheet1, Ref.Row1 + r, Ref.Col1 + c);
    if (Arr) {
        if (r >= Arr->Rows || c >= Arr->Cols) return TEvalValue();
        return Arr->At(r, c);
    }
    return r == 0 && c == 0 ? Scalar : TEvalValue();
}

// Fails for reference lists and for references over several sheets, since At reads a single
// rectangle on Sheet1. With clip the row and column counts are those of the clipped reference,
// which can be smaller than the one written.
bool MakeGrid(TFormulaEvaluator& ev, const TEvalValue& v, TGrid& grid, bool clip) {
    grid = TGrid();
    if (v.Kind == TEvalKind::RefList) return false;
    if (v.Kind == TEvalKind::Ref) {
        if (v.Ref.Sheet1 != v.Ref.Sheet2) return false;
        grid.IsRef = true;
        grid.Ref = clip ? ev.Clip(v.Ref) : v.Ref;
        grid.Rows = grid.Ref.Rows();
        grid.Cols = grid.Ref.Cols();
        return true;
    }
    if (v.Kind == TEvalKind::Array) {
        grid.Arr = v.Arr;
        grid.Rows = v.Arr->Rows;
        grid.Cols = v.Arr->Cols;
        return true;
    }
    grid.Scalar = v;
    grid.Rows = grid.Cols = 1;
    return true;
}

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, which puts the leap day last; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days. Subtracting 399 first makes the
    // division round down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts the days before the month from March as 0: April gives (153 + 2) / 5 = 31 and May
    // (306 + 2) / 5 = 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
    // year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
// Serial 61 is 1900-03-01, which lies 61 days after this date, so from there on a serial is a
// plain day count from it.
const std::int64_t Epoch1900 = DaysFromCivil(1899, 12, 30);
const std::int64_t Epoch1904 = DaysFromCivil(1904, 1, 1);
} // namespace

bool SerialToDate(double serial, bool dates1904, int& year, int& month, int& day) {
    // Serial 2958465 is 9999-12-31 in the 1900 system. NaN and infinities are refused here, before
    // the conversion to an integer.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return false;
    std::int64_t n = static_cast<std::int64_t>(std::floor(serial));
    if (dates1904) {
        CivilFromDays(Epoch1904 + n, year, month, day);
        return true;
    }
    // Serial 0 of the 1900 system reads as day 0 of January 1900, so callers must expect a day of
    // 0.
    if (n == 0) {
        year = 1900;
        month = 1;
        day = 0;
        return true;
    }
    // Serial 60 is 29 February 1900, a day the Gregorian conversion cannot produce.
    if (n == 60) {
        year = 1900;
        month = 2;
        day = 29;
        return true;
    }
    // Below 60 the serials run one day behind the plain count: serial 1 becomes 1899-12-30 plus 2
    // days, 1900-01-01.
    CivilFromDays(Epoch1900 + (n < 60 ? n + 1 : n), year, month, day);
    return true;
}

double DateToSerial(int year, int month, int day, bool dates1904) {
    std::int64_t y = year, m = static_cast<std::int64_t>(month) - 1;
    // Months outside 1 to 12 move the year, rounding down: month 14 is February of the next year,
    // month 0 December of the year before. Days need no such step, as they are added as an offset.
    // The result can be negative, which callers have to test.
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12;
    const std::int64_t first = DaysFromCivil(y, static_cast<unsigned>(m + 1), 1);
    const std::int64_t offset = static_cast<std::int64_t>(day) - 1;
    if (dates1904) return static_cast<double>(first + offset - Epoch1904);
    // The 1900 system counts a 29 February 1900: the month's first day is placed on that
    // calendar and the days are counted from it, so DATE(1900,2,29) is 60 and DATE(1900,1,22222) is 22222.
    std::int64_t serial = first - Epoch1900;
    if (serial < 61) serial -= 1;
    return static_cast<double>(serial + offset);
}

} // namespace evalfn
} // namespace sorvelin::engine
