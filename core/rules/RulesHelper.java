// vesk-rules: the client's helper that checks documents against the register's format-logic
// rules of their kind (ISO Schematron, XPath 2/3.1) with Saxon-HE, in a process of its own, so
// that a rules file that never ends or fills the memory costs this process and not the client.
// It serves one job after another on its standard input and output (core/RulesProtocol.h) until
// the client closes them; the client ends it when a job outlasts the time limit, and the JVM's
// heap limit (-Xmx) is the memory limit.
//
// A rules file is read only from the schema folder the client names, and loads nothing: no
// document(), doc(), unparsed-text(), collection(), environment, DTD or external entity, and no
// include that leaves the folder.
package vesk.rules;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.StringReader;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.parsers.SAXParserFactory;
import javax.xml.transform.Source;
import javax.xml.transform.TransformerException;
import javax.xml.transform.dom.DOMSource;
import javax.xml.transform.sax.SAXSource;
import net.sf.saxon.Configuration;
import net.sf.saxon.lib.CollectionFinder;
import net.sf.saxon.lib.EnvironmentVariableResolver;
import net.sf.saxon.lib.Feature;
import net.sf.saxon.lib.UnparsedTextURIResolver;
import net.sf.saxon.s9api.DocumentBuilder;
import net.sf.saxon.s9api.Processor;
import net.sf.saxon.s9api.QName;
import net.sf.saxon.s9api.SaxonApiException;
import net.sf.saxon.s9api.XPathCompiler;
import net.sf.saxon.s9api.XdmDestination;
import net.sf.saxon.s9api.XdmNode;
import net.sf.saxon.s9api.XdmNodeKind;
import net.sf.saxon.s9api.XsltCompiler;
import net.sf.saxon.s9api.XsltExecutable;
import net.sf.saxon.s9api.XsltTransformer;
import net.sf.saxon.trans.XPathException;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.xml.sax.Attributes;
import org.xml.sax.InputSource;
import org.xml.sax.SAXException;
import org.xml.sax.XMLReader;
import org.xml.sax.helpers.AttributesImpl;
import org.xml.sax.helpers.XMLFilterImpl;

public final class RulesHelper {
    static final String SCH = "http://purl.oclc.org/dsdl/schematron";
    static final String XSL = "http://www.w3.org/1999/XSL/Transform";
    static final String HL7 = "urn:hl7-org:v3";
    static final String OUT = "urn:vesk:rules";

    // Requests (one byte, then length-prefixed fields) and answers (one byte, the payload's length,
    // the payload). Lengths are 64-bit big-endian.
    static final int COMPILE = 'K', CHECK = 'C', BARE = 'B', HELLO = 'H';
    static final int COMPILED = 'O', UNUSABLE = 'U', PASSED = 'P', VIOLATED = 'V', NOT_CHECKED = 'N',
                     NOT_XML = 'X', MEMORY = 'M';

    static final byte[] MEMORY_ANSWER = new byte[] {MEMORY, 0, 0, 0, 0, 0, 0, 0, 0};

    final Processor processor = new Processor(false);
    final Map<String, Compiled> compiled = new HashMap<>();
    final OutputStream out;

    RulesHelper(OutputStream out) {
        this.out = out;
        Configuration config = processor.getUnderlyingConfiguration();
        config.setConfigurationProperty(Feature.ALLOW_EXTERNAL_FUNCTIONS, false);
        config.setConfigurationProperty(Feature.XINCLUDE, false);
        config.setConfigurationProperty(Feature.DTD_VALIDATION, false);
        // A refused document() is an error, not an empty answer a rule would pass on.
        config.setConfigurationProperty(Feature.RECOVERY_POLICY_NAME, "doNotRecover");
        config.setConfigurationProperty(Feature.SOURCE_PARSER_CLASS, ClosedReader.class.getName());
        config.setConfigurationProperty(Feature.STYLE_PARSER_CLASS, ClosedReader.class.getName());
        // What goes wrong is answered to the client, not written to the terminal.
        config.setErrorListener(new javax.xml.transform.ErrorListener() {
            public void warning(TransformerException e) {}
            public void error(TransformerException e) {}
            public void fatalError(TransformerException e) {}
        });
        config.setURIResolver((href, base) -> {
            throw new TransformerException("загрузка " + href + " запрещена");
        });
        config.setUnparsedTextURIResolver((UnparsedTextURIResolver) (uri, encoding, cfg) -> {
            throw new XPathException("чтение " + uri + " запрещено");
        });
        config.setCollectionFinder((CollectionFinder) (context, uri) -> {
            throw new XPathException("коллекция " + uri + " запрещена");
        });
        config.setConfigurationProperty(Feature.ENVIRONMENT_VARIABLE_RESOLVER, new EnvironmentVariableResolver() {
            public Set<String> getAvailableEnvironmentVariables() { return Collections.emptySet(); }
            public String getEnvironmentVariable(String name) { return null; }
        });
    }

    public static void main(String[] args) throws IOException {
        PrintStream stdout = System.out;
        // Nothing but answers reaches the client's socket.
        System.setOut(System.err);
        DataInputStream in = new DataInputStream(new BufferedInputStream(System.in, 1 << 16));
        RulesHelper helper = new RulesHelper(new BufferedOutputStream(stdout, 1 << 16));
        for (;;) {
            int request;
            try {
                request = in.readUnsignedByte();
            } catch (EOFException e) {
                return;
            }
            try {
                helper.serve(request, in);
            } catch (StackOverflowError e) {
                // The request was read whole before it was served: the next one follows in order.
                helper.answer(request == COMPILE ? UNUSABLE : NOT_CHECKED,
                              "выражения правил слишком глубоко вложены или рекурсивны");
            } catch (OutOfMemoryError e) {
                stdout.write(MEMORY_ANSWER);
                stdout.flush();
                System.exit(2);
            }
        }
    }

    static byte[] field(DataInputStream in) throws IOException {
        long n = in.readLong();
        if (n < 0 || n > Integer.MAX_VALUE - 16)
            throw new IOException("bad length");
        byte[] b = new byte[(int) n];
        in.readFully(b);
        return b;
    }

    static String text(DataInputStream in) throws IOException {
        return new String(field(in), StandardCharsets.UTF_8);
    }

    void answer(int status, String payload) throws IOException {
        answer(status, payload.getBytes(StandardCharsets.UTF_8));
    }

    void answer(int status, byte[] payload) throws IOException {
        out.write(status);
        out.write(ByteBuffer.allocate(8).putLong(payload.length).array());
        out.write(payload);
        out.flush();
    }

    void serve(int request, DataInputStream in) throws IOException {
        switch (request) {
        case HELLO:
            answer(COMPILED, "");
            break;
        case COMPILE: {
            String root = text(in), file = text(in);
            try {
                Compiled c = compile(root, file);
                answer(COMPILED, c.key + "\n" + c.asserts);
            } catch (Unusable e) {
                answer(UNUSABLE, e.getMessage());
            }
            break;
        }
        case CHECK: {
            String key = text(in);
            byte[] doc = field(in);
            Compiled c = compiled.get(key);
            if (c == null) {
                answer(NOT_CHECKED, "правила не загружены");
                break;
            }
            XdmNode node;
            try {
                node = parseDocument(doc);
            } catch (Unusable e) {
                answer(NOT_XML, e.getMessage());
                break;
            }
            check(c, node);
            break;
        }
        case BARE: {
            // The engine alone: the compiled rules applied to one parsed document, `times` over,
            // for the benchmark's reference. Answers the nanoseconds of each application.
            String key = text(in);
            byte[] doc = field(in);
            int times = Integer.parseInt(text(in));
            Compiled c = compiled.get(key);
            try {
                XdmNode node = parseDocument(doc);
                StringBuilder ns = new StringBuilder();
                for (int i = 0; i < times; ++i) {
                    long start = System.nanoTime();
                    XdmDestination result = new XdmDestination();
                    XsltTransformer t = c.executable.load();
                    t.setInitialContextNode(node);
                    t.setDestination(result);
                    t.transform();
                    result.getXdmNode();
                    ns.append(System.nanoTime() - start).append('\n');
                }
                answer(PASSED, ns.toString());
            } catch (Exception e) {
                answer(NOT_CHECKED, String.valueOf(e.getMessage()));
            }
            break;
        }
        default:
            throw new IOException("unknown request");
        }
    }

    // ---- documents -------------------------------------------------------------------------

    // The document as the register's format-logic control reads it: its default namespace
    // urn:hl7-org:v3 taken away, so that the rules' names without a prefix are the CDA elements.
    // It works on the parsed names, so any spelling of the declaration (default, a prefix, several)
    // comes to the same tree.
    static final class TakeAwayHl7 extends XMLFilterImpl {
        TakeAwayHl7(XMLReader parent) { super(parent); }

        @Override
        public void startPrefixMapping(String prefix, String uri) throws SAXException {
            if (!HL7.equals(uri))
                super.startPrefixMapping(prefix, uri);
        }

        @Override
        public void endPrefixMapping(String prefix) throws SAXException {
            // Saxon builds its tree from the element and attribute names, not from these.
        }

        @Override
        public void startElement(String uri, String local, String qName, Attributes atts) throws SAXException {
            boolean hl7 = HL7.equals(uri);
            super.startElement(hl7 ? "" : uri, local, hl7 ? local : qName, withoutHl7(atts));
        }

        @Override
        public void endElement(String uri, String local, String qName) throws SAXException {
            boolean hl7 = HL7.equals(uri);
            super.endElement(hl7 ? "" : uri, local, hl7 ? local : qName);
        }

        static Attributes withoutHl7(Attributes atts) {
            AttributesImpl a = null;
            for (int i = atts.getLength() - 1; i >= 0; --i) {
                String q = atts.getQName(i);
                boolean declaration = q.equals("xmlns") || q.startsWith("xmlns:");
                if (HL7.equals(atts.getURI(i)) || (declaration && HL7.equals(atts.getValue(i)))) {
                    if (a == null)
                        a = new AttributesImpl(atts);
                    if (HL7.equals(atts.getURI(i)))
                        a.setAttribute(i, "", atts.getLocalName(i), atts.getLocalName(i), atts.getType(i),
                                       atts.getValue(i));
                    else
                        a.removeAttribute(i);
                }
            }
            return a == null ? atts : a;
        }
    }

    // A parser that reads the text it is given and nothing else: no DTD, no external entity.
    public static final class ClosedReader extends XMLFilterImpl {
        public ClosedReader() throws Exception {
            super(closedParser());
        }
    }

    static SAXParserFactory closedFactory;

    static XMLReader closedParser() throws Exception {
        // Finding the factory costs more than parsing a small document: it is found once.
        if (closedFactory == null) {
            SAXParserFactory f = SAXParserFactory.newInstance();
            f.setNamespaceAware(true);
            f.setValidating(false);
            f.setXIncludeAware(false);
            f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            f.setFeature("http://xml.org/sax/features/external-general-entities", false);
            f.setFeature("http://xml.org/sax/features/external-parameter-entities", false);
            f.setFeature("http://apache.org/xml/features/nonvalidating/load-external-dtd", false);
            f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
            closedFactory = f;
        }
        XMLReader r = closedFactory.newSAXParser().getXMLReader();
        r.setEntityResolver((publicId, systemId) -> {
            throw new SAXException("загрузка " + systemId + " запрещена");
        });
        return r;
    }

    XMLReader documentReader;

    XdmNode parseDocument(byte[] doc) throws Unusable {
        try {
            // One reader serves every document: the parser is made again only after a failure.
            XMLReader reader = documentReader;
            documentReader = null;
            if (reader == null) {
                reader = new TakeAwayHl7(closedParser());
                reader.setErrorHandler(new StrictErrors());
            }
            DocumentBuilder b = processor.newDocumentBuilder();
            b.setLineNumbering(false);
            XdmNode node = b.build(new SAXSource(reader, new InputSource(new ByteArrayInputStream(doc))));
            documentReader = reader;
            return node;
        } catch (SaxonApiException e) {
            throw new Unusable("текст документа не является документом XML (" + reason(e) + ")");
        } catch (Exception e) {
            throw new Unusable("текст документа не прочитан (" + e.getMessage() + ")");
        }
    }

    static final class StrictErrors implements org.xml.sax.ErrorHandler {
        public void warning(org.xml.sax.SAXParseException e) {}
        public void error(org.xml.sax.SAXParseException e) throws SAXException { throw e; }
        public void fatalError(org.xml.sax.SAXParseException e) throws SAXException { throw e; }
    }

    static String reason(Throwable e) {
        Throwable t = e;
        while (t.getCause() != null && t.getCause() != t)
            t = t.getCause();
        String m = t.getMessage();
        if (m == null || m.isEmpty())
            m = e.getMessage();
        return m == null ? e.getClass().getSimpleName() : m.replaceAll("\\s+", " ").trim();
    }

    // ---- checking --------------------------------------------------------------------------

    static final Pattern CODE = Pattern.compile("^\\s*(\\S+?)\\.(?:\\s|$)");

    static String codeOf(String message) {
        Matcher m = CODE.matcher(message);
        return m.find() ? m.group(1) : "";
    }

    void check(Compiled c, XdmNode doc) throws IOException {
        XdmDestination result = new XdmDestination();
        try {
            XsltTransformer t = c.executable.load();
            t.setInitialContextNode(doc);
            t.setDestination(result);
            t.setMessageListener((content, terminate, locator) -> {});
            t.transform();
        } catch (SaxonApiException e) {
            answer(NOT_CHECKED, "правила не вычислены: " + reason(e));
            return;
        }
        StringBuilder violated = new StringBuilder();
        String notChecked = null;
        boolean applied = false;
        for (XdmNode n : result.getXdmNode().children()) {
            if (n.getNodeKind() != XdmNodeKind.ELEMENT)
                continue;
            for (XdmNode e : n.children()) {
                if (e.getNodeKind() != XdmNodeKind.ELEMENT)
                    continue;
                if (e.getNodeName().getLocalName().equals("applied")) {
                    applied = true;
                    continue;
                }
                String message = e.getStringValue().replaceAll("\\s+", " ").trim();
                String code = e.getAttributeValue(new QName("code"));
                if (e.getNodeName().getLocalName().equals("error")) {
                    if (notChecked == null)
                        notChecked = code + "\u0001" + message;
                } else {
                    violated.append(codeOf(message)).append('\u0001').append(message).append('\u0000');
                }
            }
        }
        if (notChecked == null && !applied) {
            XdmNode root = null;
            for (XdmNode n : doc.children())
                if (n.getNodeKind() == XdmNodeKind.ELEMENT)
                    root = n;
            answer(NOT_CHECKED, "ни одно правило не применимо к документу (корневой элемент "
                                    + (root == null ? "отсутствует" : root.getNodeName().getClarkName()) + ")");
            return;
        }
        if (notChecked != null)
            answer(NOT_CHECKED, notChecked);
        else if (violated.length() > 0)
            answer(VIOLATED, violated.toString());
        else
            answer(PASSED, "");
    }

    // ---- compiling -------------------------------------------------------------------------

    static final class Unusable extends Exception {
        Unusable(String why) { super(why); }
    }

    static final class Compiled {
        String key;
        int asserts;
        XsltExecutable executable;
    }

    Compiled compile(String rootName, String fileName) throws Unusable {
        Path root, file;
        try {
            root = Paths.get(rootName).toRealPath();
            file = Paths.get(fileName).toRealPath();
        } catch (IOException e) {
            throw new Unusable("файл не найден или недоступен");
        }
        Sources sources = new Sources(root);
        Element schema = sources.load(file);
        String key = sources.key();
        Compiled c = compiled.get(key);
        if (c != null)
            return c;
        c = new Compiled();
        c.key = key;
        Generator g = new Generator(sources);
        Document xslt = g.generate(schema);
        c.asserts = g.asserts;
        XsltCompiler compiler = processor.newXsltCompiler();
        compiler.setURIResolver((href, base) -> {
            throw new TransformerException("загрузка " + href + " запрещена");
        });
        List<String> errors = new ArrayList<>();
        compiler.setErrorListener(new javax.xml.transform.ErrorListener() {
            public void warning(TransformerException e) {}
            public void error(TransformerException e) { errors.add(e.getMessage()); }
            public void fatalError(TransformerException e) { errors.add(e.getMessage()); }
        });
        try {
            c.executable = compiler.compile(new DOMSource(xslt));
        } catch (SaxonApiException e) {
            throw new Unusable(g.firstFailing(processor, errors.isEmpty() ? reason(e) : errors.get(0)));
        }
        compiled.put(key, c);
        return c;
    }

    // The files of one rules set: read only inside the root, each once; the key is the digest of
    // their bytes, so that a changed file is compiled again.
    static final class Sources {
        final Path root;
        final MessageDigest digest;
        final Set<Path> loading = new HashSet<>();

        Sources(Path root) throws Unusable {
            this.root = root;
            try {
                digest = MessageDigest.getInstance("SHA-256");
            } catch (Exception e) {
                throw new Unusable(e.getMessage());
            }
        }

        String key() {
            StringBuilder s = new StringBuilder();
            for (byte b : digest.digest())
                s.append(String.format("%02x", b));
            return s.toString();
        }

        Element load(Path file) throws Unusable {
            Path real;
            try {
                real = file.toRealPath();
            } catch (IOException e) {
                throw new Unusable("файл " + file + " не найден");
            }
            if (!real.startsWith(root))
                throw new Unusable("загрузка файла " + file + " вне папки схем запрещена");
            if (!loading.add(real))
                throw new Unusable("файл " + file + " включает сам себя");
            byte[] bytes;
            try {
                bytes = Files.readAllBytes(real);
            } catch (IOException e) {
                throw new Unusable("файл " + real + " не прочитан: " + e.getMessage());
            }
            digest.update(real.toString().getBytes(StandardCharsets.UTF_8));
            digest.update(bytes);
            try {
                DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
                f.setNamespaceAware(true);
                f.setXIncludeAware(false);
                f.setExpandEntityReferences(false);
                f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
                f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
                javax.xml.parsers.DocumentBuilder b = f.newDocumentBuilder();
                b.setErrorHandler(new StrictErrors());
                Document d = b.parse(sourceOf(bytes));
                d.setDocumentURI(real.toUri().toString());
                return d.getDocumentElement();
            } catch (Exception e) {
                throw new Unusable("файл " + real.getFileName() + " не является документом XML (" + reason(e) + ")");
            }
        }

        // Published files are UTF-8 (a byte-order mark or a declaration says so), and older ones
        // WINDOWS-1251 without a declaration: bytes that are not UTF-8 are read as WINDOWS-1251.
        static InputSource sourceOf(byte[] bytes) {
            boolean bom = bytes.length >= 3 && (bytes[0] & 0xff) == 0xef && (bytes[1] & 0xff) == 0xbb
                          && (bytes[2] & 0xff) == 0xbf;
            String head = new String(bytes, 0, Math.min(bytes.length, 200), StandardCharsets.ISO_8859_1);
            boolean declared = head.startsWith("<?xml") && head.substring(0, Math.max(head.indexOf("?>"), 0))
                                                               .contains("encoding");
            if (bom || declared || isUtf8(bytes))
                return new InputSource(new ByteArrayInputStream(bytes));
            return new InputSource(new StringReader(new String(bytes, Charset.forName("windows-1251"))));
        }

        static boolean isUtf8(byte[] bytes) {
            try {
                StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes));
                return true;
            } catch (CharacterCodingException e) {
                return false;
            }
        }
    }

    // The rules as an XSLT 3.0 stylesheet, as ISO Schematron is usually compiled: one mode per
    // pattern, in which a node is handled by the first rule whose context matches it; every
    // assert and report inside a try, so that an expression that cannot be evaluated names its
    // rule. The stylesheet is built as a tree: the rules' texts are attribute values and text,
    // never markup.
    static final class Generator {
        final Sources sources;
        final Map<String, Element> abstractRules = new HashMap<>();
        final List<String[]> expressions = new ArrayList<>(); // code, expression, kind
        final Map<String, String> namespaces = new HashMap<>();
        Document out;
        Element stylesheet;
        int asserts;
        int modes;

        Generator(Sources sources) { this.sources = sources; }

        Document generate(Element schema) throws Unusable {
            if (!SCH.equals(schema.getNamespaceURI()) || !schema.getLocalName().equals("schema"))
                throw new Unusable("файл не является набором правил ISO Schematron");
            String binding = schema.getAttribute("queryBinding").toLowerCase();
            String version;
            if (binding.isEmpty() || binding.equals("xslt") || binding.equals("xpath"))
                version = "1.0";
            else if (binding.matches("xslt[23]|xpath[23]|xpath31"))
                version = "3.0";
            else
                throw new Unusable("язык выражений " + binding + " не поддерживается");
            try {
                out = DocumentBuilderFactory.newInstance().newDocumentBuilder().newDocument();
            } catch (Exception e) {
                throw new Unusable(e.getMessage());
            }
            stylesheet = xsl("stylesheet");
            out.appendChild(stylesheet);
            stylesheet.setAttribute("version", version);
            stylesheet.setAttributeNS(XMLConstants.XMLNS_ATTRIBUTE_NS_URI, "xmlns:v", OUT);
            stylesheet.setAttribute("exclude-result-prefixes", "#all");
            List<Element> patterns = new ArrayList<>();
            List<Element> lets = new ArrayList<>();
            collect(schema, patterns, lets);
            Set<String> active = activePatterns(schema);
            for (Map.Entry<String, String> ns : namespaces.entrySet())
                stylesheet.setAttributeNS(XMLConstants.XMLNS_ATTRIBUTE_NS_URI, "xmlns:" + ns.getKey(),
                                          ns.getValue());
            for (Element let : lets)
                stylesheet.appendChild(variable(let));
            Element main = xsl("template");
            main.setAttribute("match", "/");
            Element report = out.createElementNS(OUT, "v:report");
            main.appendChild(report);
            stylesheet.appendChild(main);
            for (Element p : patterns) {
                if (active != null && !active.contains(p.getAttribute("id")))
                    continue;
                String mode = "p" + (++modes);
                Element apply = xsl("apply-templates");
                apply.setAttribute("select", "/");
                apply.setAttribute("mode", mode);
                report.appendChild(apply);
                pattern(p, mode);
            }
            return out;
        }

        Element xsl(String name) {
            return out.createElementNS(XSL, "xsl:" + name);
        }

        static List<Element> children(Element e) {
            List<Element> list = new ArrayList<>();
            for (Node n = e.getFirstChild(); n != null; n = n.getNextSibling())
                if (n instanceof Element)
                    list.add((Element) n);
            return list;
        }

        // What the schema holds, its includes read in place.
        void collect(Element schema, List<Element> patterns, List<Element> lets) throws Unusable {
            for (Element e : children(schema)) {
                if (XSL.equals(e.getNamespaceURI()))
                    throw new Unusable("элементы XSLT в правилах (xsl:" + e.getLocalName() + ") не поддерживаются");
                if (!SCH.equals(e.getNamespaceURI()))
                    continue;
                switch (e.getLocalName()) {
                case "ns": {
                    String prefix = e.getAttribute("prefix");
                    if (!prefix.matches("[A-Za-z_][A-Za-z0-9_.-]*") || prefix.startsWith("xml"))
                        throw new Unusable("недопустимый префикс пространства имен \"" + prefix + "\"");
                    namespaces.put(prefix, e.getAttribute("uri"));
                    break;
                }
                case "let":
                    lets.add(e);
                    break;
                case "pattern":
                    patterns.add(included(e));
                    break;
                case "include":
                    Element inc = include(e);
                    if (inc.getLocalName().equals("pattern"))
                        patterns.add(inc);
                    else
                        collect(inc, patterns, lets);
                    break;
                case "phase":
                case "title":
                case "p":
                case "diagnostics":
                case "properties":
                    break;
                default:
                    throw new Unusable("элемент " + e.getLocalName() + " не поддерживается");
                }
            }
        }

        Element include(Element e) throws Unusable {
            String href = e.getAttribute("href");
            if (href.isEmpty() || href.contains(":") || href.contains("#"))
                throw new Unusable("включение \"" + href + "\" не поддерживается");
            Path base = Paths.get(java.net.URI.create(e.getOwnerDocument().getDocumentURI())).getParent();
            Element inc = sources.load(base.resolve(href));
            if (!SCH.equals(inc.getNamespaceURI()))
                throw new Unusable("включаемый файл " + href + " не является частью правил");
            return inc;
        }

        Element included(Element pattern) throws Unusable {
            if (pattern.hasAttribute("is-a") || "true".equals(pattern.getAttribute("abstract")))
                throw new Unusable("абстрактные шаблоны (pattern abstract, is-a) не поддерживаются");
            for (Element r : children(pattern))
                if (SCH.equals(r.getNamespaceURI()) && r.getLocalName().equals("rule")
                    && "true".equals(r.getAttribute("abstract")))
                    abstractRules.put(r.getAttribute("id"), r);
            return pattern;
        }

        Set<String> activePatterns(Element schema) throws Unusable {
            String phase = schema.getAttribute("defaultPhase");
            if (phase.isEmpty() || phase.equals("#ALL"))
                return null;
            for (Element e : children(schema))
                if (SCH.equals(e.getNamespaceURI()) && e.getLocalName().equals("phase")
                    && phase.equals(e.getAttribute("id"))) {
                    Set<String> ids = new HashSet<>();
                    for (Element a : children(e))
                        if (a.getLocalName().equals("active"))
                            ids.add(a.getAttribute("pattern"));
                        else if (a.getLocalName().equals("let"))
                            throw new Unusable("переменные фазы не поддерживаются");
                    return ids;
                }
            throw new Unusable("фаза " + phase + " не найдена");
        }

        Element variable(Element let) throws Unusable {
            String name = let.getAttribute("name");
            if (!name.matches("[A-Za-z_][A-Za-z0-9_.-]*"))
                throw new Unusable("недопустимое имя переменной \"" + name + "\"");
            Element v = xsl("variable");
            v.setAttribute("name", name);
            String value = let.getAttribute("value");
            v.setAttribute("select", value.isEmpty() ? "()" : value);
            expressions.add(new String[] {"", value, "let"});
            return v;
        }

        void pattern(Element p, String mode) throws Unusable {
            List<Element> rules = new ArrayList<>();
            for (Element r : children(p)) {
                if (XSL.equals(r.getNamespaceURI()))
                    throw new Unusable("элементы XSLT в правилах (xsl:" + r.getLocalName() + ") не поддерживаются");
                if (!SCH.equals(r.getNamespaceURI()))
                    continue;
                switch (r.getLocalName()) {
                case "rule":
                    if (!"true".equals(r.getAttribute("abstract")))
                        rules.add(r);
                    break;
                case "let":
                    stylesheet.appendChild(variable(r));
                    break;
                case "title":
                case "p":
                    break;
                default:
                    throw new Unusable("элемент " + r.getLocalName() + " в шаблоне не поддерживается");
                }
            }
            int priority = rules.size() + 1;
            for (Element r : rules)
                rule(r, mode, priority--);
            // Nodes no rule takes: their children and attributes are visited all the same.
            Element rest = xsl("template");
            rest.setAttribute("match", "node()|@*");
            rest.setAttribute("mode", mode);
            rest.setAttribute("priority", "-2");
            Element visit = xsl("apply-templates");
            visit.setAttribute("select", "@*|*");
            visit.setAttribute("mode", mode);
            rest.appendChild(visit);
            stylesheet.appendChild(rest);
        }

        void rule(Element r, String mode, int priority) throws Unusable {
            String context = r.getAttribute("context");
            if (context.trim().isEmpty())
                throw new Unusable("правило без контекста");
            expressions.add(new String[] {"", context, "pattern"});
            Element t = xsl("template");
            t.setAttribute("match", context);
            t.setAttribute("mode", mode);
            t.setAttribute("priority", Integer.toString(priority));
            // A rule that applied: a document no rule applies to (another namespace, another kind's
            // document) is not a pass.
            t.appendChild(out.createElementNS(OUT, "v:applied"));
            body(r, t, new HashSet<>());
            Element visit = xsl("apply-templates");
            visit.setAttribute("select", "@*|*");
            visit.setAttribute("mode", mode);
            t.appendChild(visit);
            stylesheet.appendChild(t);
        }

        void body(Element r, Element t, Set<String> extended) throws Unusable {
            for (Element e : children(r)) {
                if (XSL.equals(e.getNamespaceURI()))
                    throw new Unusable("элементы XSLT в правилах (xsl:" + e.getLocalName() + ") не поддерживаются");
                if (!SCH.equals(e.getNamespaceURI()))
                    continue;
                switch (e.getLocalName()) {
                case "let":
                    t.appendChild(variable(e));
                    break;
                case "assert":
                case "report":
                    t.appendChild(test(e, e.getLocalName().equals("assert")));
                    break;
                case "extends": {
                    String id = e.getAttribute("rule");
                    Element base = abstractRules.get(id);
                    if (base == null)
                        throw new Unusable("абстрактное правило " + id + " не найдено");
                    if (!extended.add(id))
                        throw new Unusable("абстрактное правило " + id + " расширяет само себя");
                    body(base, t, extended);
                    break;
                }
                case "title":
                case "p":
                    break;
                default:
                    throw new Unusable("элемент " + e.getLocalName() + " в правиле не поддерживается");
                }
            }
        }

        // <xsl:try><xsl:if test="not(T)"><v:failed>message</v:failed></xsl:if>
        //   <xsl:catch><v:error code="..">description</v:error></xsl:catch></xsl:try>
        Element test(Element e, boolean isAssert) throws Unusable {
            ++asserts;
            String test = e.getAttribute("test");
            String message = e.getTextContent().replaceAll("\\s+", " ").trim();
            String code = codeOf(message);
            expressions.add(new String[] {code, test, "test"});
            Element tryIt = xsl("try");
            Element when = xsl("if");
            when.setAttribute("test", isAssert ? "not(" + test + "\n)" : "boolean(" + test + "\n)");
            Element failed = out.createElementNS(OUT, "v:failed");
            message(e, failed);
            when.appendChild(failed);
            tryIt.appendChild(when);
            Element caught = xsl("catch");
            Element error = out.createElementNS(OUT, "v:error");
            error.setAttribute("code", code);
            Element why = xsl("value-of");
            why.setAttribute("select", "$Q{http://www.w3.org/2005/xqt-errors}description");
            error.appendChild(why);
            caught.appendChild(error);
            tryIt.appendChild(caught);
            return tryIt;
        }

        void message(Element from, Element to) throws Unusable {
            for (Node n = from.getFirstChild(); n != null; n = n.getNextSibling()) {
                if (n.getNodeType() == Node.TEXT_NODE || n.getNodeType() == Node.CDATA_SECTION_NODE) {
                    Element text = xsl("text");
                    text.setTextContent(n.getNodeValue());
                    to.appendChild(text);
                } else if (n instanceof Element) {
                    Element e = (Element) n;
                    String name = SCH.equals(e.getNamespaceURI()) ? e.getLocalName() : "";
                    if (name.equals("value-of") || name.equals("name")) {
                        String select = name.equals("name")
                                            ? "name(" + (e.hasAttribute("path") ? e.getAttribute("path") : ".") + ")"
                                            : e.getAttribute("select");
                        expressions.add(new String[] {codeOf(from.getTextContent()), select, "value"});
                        Element v = xsl("value-of");
                        v.setAttribute("select", select);
                        to.appendChild(v);
                    } else {
                        message(e, to); // emph, dir, span: their text
                    }
                }
            }
        }

        // Which expression the engine refused, named by its rule's code.
        String firstFailing(Processor p, String fallback) {
            XPathCompiler xp = p.newXPathCompiler();
            xp.setLanguageVersion("3.1");
            for (Map.Entry<String, String> ns : namespaces.entrySet())
                xp.declareNamespace(ns.getKey(), ns.getValue());
            Set<String> seen = new HashSet<>();
            for (String[] e : expressions) {
                if (!seen.add(e[2] + e[1]))
                    continue;
                try {
                    if (e[2].equals("pattern"))
                        xp.compilePattern(e[1]);
                    else if (!e[2].equals("let"))
                        xp.compile(e[1]);
                } catch (SaxonApiException ex) {
                    if (ex.getMessage() != null && ex.getMessage().contains("Variable"))
                        continue; // a variable of a let: known to the stylesheet only
                    String who = e[0].isEmpty() ? "выражение \"" + abbreviated(e[1]) + "\""
                                                : "правило " + e[0];
                    return who + ": " + reason(ex);
                }
            }
            return fallback.replaceAll("\\s+", " ").trim();
        }

        static String abbreviated(String s) {
            s = s.replaceAll("\\s+", " ").trim();
            return s.length() > 120 ? s.substring(0, 120) + "…" : s;
        }
    }
}
