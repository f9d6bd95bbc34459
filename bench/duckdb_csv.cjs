// The DuckDB peer of bench/open_merge_export.sh: every input file read as text columns and
// written as one CSV file, on the machine's processors.
//
// usage: NODE_PATH=DIR/node_modules node duckdb_csv.cjs OUT.csv FILE...
const { DuckDBInstance } = require('@duckdb/node-api');

const quoted = (s) => "'" + s.replace(/'/g, "''") + "'";

async function main() {
    const [out, ...files] = process.argv.slice(2);
    const instance = await DuckDBInstance.create(':memory:');
    const connection = await instance.connect();
    const list = files.map(quoted).join(', ');
    await connection.run(
        `COPY (SELECT * FROM read_csv([${list}], all_varchar=true)) TO ${quoted(out)} (FORMAT csv, HEADER)`);
}

main().catch((e) => {
    console.error(e.message);
    process.exit(1);
});
