/*
 * Turns figures into rows of text cells, written as an aligned table on standard output or as
 * tab-separated files. MakeRow formats each figure once. PrintTable sizes each column to its
 * widest cell, header included, and then pads. WriteResults and WriteSamples both go through
 * WriteTsv, which creates the parent directory and throws if the stream fails. Number renders
 * every value and gives "-" for an absent one.
 */
#include "table.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace vendilox::bench {
namespace {

namespace fs = std::filesystem;

struct Row {
    std::vector<std::string> cells;
};

Row MakeRow(const Figure& f) {
    // KiB figures are shown as whole numbers; every other unit gets two decimals.
    const int d = f.unit == "KiB" ? 0 : 2;
    std::optional<double> median, min, max, ratio;
    std::string runs = "0";
    const char* met = "-";
    if (f.summary) {
        median = f.summary->median;
        min = f.summary->min;
        max = f.summary->max;
        runs = std::to_string(f.summary->runs);
        // A missing or non-positive reference leaves the ratio at "-", so there is never a
        // division by zero.
        if (f.reference && *f.reference > 0)
            ratio = f.summary->median / *f.reference;
        // With under set, the median must be strictly below the target; otherwise equality also
        // meets it. A median of 3.00 against a target of 3.00 gives no with under set and yes
        // without.
        if (f.target)
            met = (f.under ? f.summary->median < *f.target : f.summary->median <= *f.target) ? "yes"
                                                                                             : "no";
    } else if (f.target) {
        // A figure with a target but no samples counts as not met.
        met = "no";
    }
    return {{f.name, f.unit, Number(median, d), Number(min, d), Number(max, d), runs,
             Number(f.target, d), Number(ratio, 2), met}};
}

const std::vector<std::string> kColumns = {"name", "unit",   "median", "min", "max",
                                           "runs", "target", "ratio",  "met"};

void PrintTable(const std::vector<Row>& rows) {
    std::vector<std::size_t> widths;
    for (const std::string& column : kColumns)
        widths.push_back(column.size());
    for (const Row& row : rows) {
        // Rows from MakeRow have the same nine cells as kColumns, so every index stays within
        // widths.
        for (std::size_t i = 0; i < row.cells.size(); ++i)
            widths[i] = std::max(widths[i], row.cells[i].size());
    }
    auto print = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Never negative, since each width is at least the size of every cell in its column.
            const std::size_t pad = widths[i] - cells[i].size();
            // Names and units to the left, numbers to the right.
            if (i < 2)
                std::cout << cells[i] << std::string(pad, ' ');
            else
                std::cout << std::string(pad, ' ') << cells[i];
            std::cout << (i + 1 < cells.size() ? "  " : "\n");
        }
    };
    print(kColumns);
    for (const Row& row : rows)
        print(row.cells);
}

void WriteTsv(const std::string& path, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& lines) {
    // A failure to create the directory is not reported here; opening the file then fails, and the
    // flush check below throws.
    std::error_code ignored;
    if (fs::path(path).has_parent_path())
        fs::create_directories(fs::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            out << cells[i] << (i + 1 < cells.size() ? '\t' : '\n');
    };
    put(header);
    for (const auto& line : lines)
        put(line);
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string Number(std::optional<double> value, int decimals) {
    if (!value)
        return "-";
    char text[64];
    // The decimals come from the argument: 2.5 with 2 gives 2.50, and 1234.5678 with 0 gives 1235.
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

void PrintFigures(const std::vector<Figure>& figures) {
    std::vector<Row> rows;
    for (const Figure& figure : figures)
        rows.push_back(MakeRow(figure));
    std::cout << '\n';
    PrintTable(rows);
    std::cout << "\nratio: median over the floor's median (startup and startup_cpu over "
                 "startup_floor, startup_first_byte and startup_first_byte_cpu over "
                 "startup_first_byte_floor, peak_memory over peak_memory_floor) or over the "
                 "target (the others); target of startup and peak_memory: "
              << kFloorFactor
              << " x the floor's median, of startup_first_byte: " << kFirstByteFloorFactor
              << " x the first-byte floor's median, of windows_startup: " << kFirstByteFloorFactor
              << " x windows_startup_floor's median.\n";
}

void WriteResults(const std::string& path, const std::vector<Figure>& figures) {
    std::vector<std::vector<std::string>> lines;
    for (const Figure& figure : figures)
        lines.push_back(MakeRow(figure).cells);
    WriteTsv(path, kColumns, lines);
}

void WriteSamples(const std::string& path, const Samples& samples) {
    std::vector<std::vector<std::string>> raw;
    for (const auto& [name, values] : samples) {
        // Figures come in the map's name order, their runs numbered from 1, each value with three
        // decimals.
        for (std::size_t i = 0; i < values.size(); ++i)
            raw.push_back({name, std::to_string(i + 1), Number(values[i], 3)});
    }
    // The header names the three cells that each line of raw holds.
    WriteTsv(path, {"name", "run", "value"}, raw);
}

}  // namespace vendilox::bench
