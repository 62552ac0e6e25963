// Checks PowerShell scripts for what Windows PowerShell 5.1 and Setup need of them: a UTF-8
// byte-order mark, ASCII text after it, CRLF line ends, and a parse without syntax errors under
// the tree-sitter PowerShell grammar. Usage: node check.mjs FILE.ps1... (exit 1 on any problem).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { setFlagsFromString } from 'node:v8';

// The grammar is a 1 MB WebAssembly module: V8's optimising tier spends tens of seconds of CPU
// on it in the background, while the baseline compiler alone parses the scripts in milliseconds.
setFlagsFromString('--liftoff-only');

const require = createRequire(import.meta.url);
let Language, Parser, grammarPath;
try {
    ({ Language, Parser } = await import('web-tree-sitter'));
    grammarPath = require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm');
} catch (error) {
    console.error(`The PowerShell grammar is not installed (${error.message.split('\n')[0]}).`);
    console.error('Run tools/setup-deps.sh, or: npm ci --ignore-scripts --prefix tools/ps-syntax');
    process.exit(2);
}

// Line and column (both from 1) of a byte offset into the text after the byte-order mark.
function position(text, index) {
    const before = text.slice(0, index);
    const line = before.split('\n').length;
    return { line, column: index - (before.lastIndexOf('\n') + 1) + 1 };
}

function checkEncoding(bytes, problems) {
    const hasBom = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
    if (!hasBom) {
        // Without the mark, Windows PowerShell reads the file in the ANSI code page.
        problems.push('1:1: no UTF-8 byte-order mark (EF BB BF) at the start');
    }
    const body = hasBom ? bytes.subarray(3) : bytes;
    const text = body.toString('latin1');
    for (let i = 0; i < body.length; ++i) {
        const byte = body[i];
        const isAscii = byte === 0x09 || byte === 0x0a || byte === 0x0d || (byte >= 0x20 && byte < 0x7f);
        if (!isAscii) {
            const { line, column } = position(text, i);
            problems.push(`${line}:${column}: byte 0x${byte.toString(16).padStart(2, '0')} is not printable ASCII`);
        }
        if (byte === 0x0a && (i === 0 || body[i - 1] !== 0x0d)) {
            const { line } = position(text, i);
            problems.push(`${line}: line ends with LF alone, not CRLF`);
        }
        if (byte === 0x0d && body[i + 1] !== 0x0a) {
            const { line, column } = position(text, i);
            problems.push(`${line}:${column}: carriage return without a line feed`);
        }
    }
    return text;
}

function checkSyntax(parser, text, problems) {
    const tree = parser.parse(text);
    if (!tree.rootNode.hasError) {
        tree.delete();
        return;
    }
    const cursor = tree.walk();
    const visit = () => {
        const node = cursor.currentNode;
        if (node.isError || node.isMissing) {
            const { row, column } = node.startPosition;
            const what = node.isMissing ? `missing ${node.type}` : 'syntax error';
            const excerpt = text.slice(node.startIndex, Math.min(node.endIndex, node.startIndex + 40));
            problems.push(`${row + 1}:${column + 1}: ${what} near ${JSON.stringify(excerpt)}`);
            if (node.isError) return; // one report per broken region
        }
        if (node.hasError && cursor.gotoFirstChild()) {
            do visit(); while (cursor.gotoNextSibling());
            cursor.gotoParent();
        }
    };
    visit();
    tree.delete();
}

const files = process.argv.slice(2);
if (files.length === 0) {
    console.error('usage: node check.mjs FILE.ps1...');
    process.exit(2);
}

await Parser.init();
const parser = new Parser();
parser.setLanguage(await Language.load(grammarPath));

let failed = 0;
for (const file of files) {
    const problems = [];
    const text = checkEncoding(readFileSync(file), problems);
    checkSyntax(parser, text, problems);
    if (problems.length === 0) {
        console.log(`ok ${file}`);
    } else {
        failed += 1;
        // The first problems locate the fault; a broken bracket makes the rest of the file noise.
        for (const problem of problems.slice(0, 10)) console.log(`${file}:${problem}`);
        if (problems.length > 10) console.log(`${file}: ... and ${problems.length - 10} more`);
    }
}
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
