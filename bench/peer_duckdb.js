// Peer for bench/run --peers: the csv merge done by DuckDB (npm @duckdb/node-api, installed by
// bench/setup-peers). Every column read as text, files stacked by column name, written as csv.
//     node bench/peer_duckdb.js OUT.csv FILE...
const path = require("path");
const { DuckDBInstance } = require(path.join(__dirname, "peers", "node_modules", "@duckdb/node-api"));

const quote = (s) => "'" + s.replace(/'/g, "''") + "'";

async function main() {
    const [out, ...files] = process.argv.slice(2);
    const db = await DuckDBInstance.create(":memory:");
    const con = await db.connect();
    const list = "[" + files.map(quote).join(", ") + "]";
    await con.run(`COPY (SELECT * FROM read_csv(${list}, union_by_name = true, all_varchar = true, ` +
                  `header = true)) TO ${quote(out)} (FORMAT csv, HEADER true)`);
}

main().catch((e) => { console.error(e); process.exit(1); });
