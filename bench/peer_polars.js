// Peer for bench/run --peers: the csv merge done by Polars (npm nodejs-polars, installed by
// bench/setup-peers). Every column read as text, stacked diagonally (union of the columns),
// written as csv.
//     node bench/peer_polars.js OUT.csv FILE...
const path = require("path");
const pl = require(path.join(__dirname, "peers", "node_modules", "nodejs-polars"));

const [out, ...files] = process.argv.slice(2);
try {
    // inferSchemaLength 0: every column is text, so no digit or leading zero is lost.
    const frames = files.map((f) => pl.readCSV(f, { inferSchemaLength: 0 }));
    pl.concat(frames, { how: "diagonal" }).writeCSV(out);
} catch (e) {
    console.error(e);
    process.exit(1);
}
