// Fails when a page module casts a reply to another shape. The reply types
// (src/backend/replies.ts) are generated from the back end's records, so a
// key renamed there fails the compiler wherever the page reads it; a value
// cast to a hand-written shape (`as Shape`, `as unknown as Shape`) would
// hide that. Run by `npm run lint`, with the compiler's own type checker.
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const ui = resolve(fileURLToPath(new URL("..", import.meta.url)));
const repliesFile = join(ui, "src/backend/replies.ts");

function program(configPath) {
  const read = ts.readConfigFile(configPath, ts.sys.readFile);
  if (read.error) throw new Error(ts.flattenDiagnosticMessageText(read.error.messageText, "\n"));
  const parsed = ts.parseJsonConfigFileContent(read.config, ts.sys, dirname(configPath));
  return ts.createProgram(parsed.fileNames, parsed.options);
}

/** The name of a reply interface the type is, or holds as a union member or an array element; else null. */
function replyIn(checker, type, seen = new Set()) {
  if (seen.has(type)) return null;
  seen.add(type);
  if (type.isUnionOrIntersection()) {
    for (const t of type.types) {
      const name = replyIn(checker, t, seen);
      if (name) return name;
    }
    return null;
  }
  const symbol = type.getSymbol();
  if (symbol && symbol.flags & ts.SymbolFlags.Interface && symbol.declarations?.some((d) => d.getSourceFile().fileName === repliesFile)) {
    return symbol.name;
  }
  if (checker.isArrayType(type) || checker.isTupleType(type)) {
    for (const t of checker.getTypeArguments(type)) {
      const name = replyIn(checker, t, seen);
      if (name) return name;
    }
  }
  return null;
}

/** One line per cast of a reply in the page's modules (tests may build what they like). */
function replyCasts() {
  const p = program(join(ui, "tsconfig.json"));
  const checker = p.getTypeChecker();
  const found = [];
  for (const file of p.getSourceFiles()) {
    const name = file.fileName;
    if (!name.startsWith(join(ui, "src") + "/") || /\.test\.tsx?$/.test(name) || name === repliesFile) continue;
    const visit = (node) => {
      if ((ts.isAsExpression(node) || ts.isTypeAssertionExpression(node)) && !ts.isConstTypeReference(node.type)) {
        const reply = replyIn(checker, checker.getTypeAtLocation(node.expression));
        if (reply) {
          const { line } = file.getLineAndCharacterOfPosition(node.getStart(file));
          found.push(`${relative(ui, name)}:${line + 1}: the reply type ${reply} is cast to ${node.type.getText(file)}; read the reply through its generated type.`);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return found;
}

const found = replyCasts();
for (const line of found) console.error(line);
if (found.length) process.exit(1);
