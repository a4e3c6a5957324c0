// Runs vendilox_ecr for a point-of-sale application and tells it what became of the payment.
// One file to copy into the POS: builds with .NET 6+ (Windows) and with mono's mcs; see README.md
// beside it and docs/integration.md of the program for the whole contract.
//
//     var client = new VendiloxClient(@"C:\POS\vendilox_ecr.exe");
//     PaymentResult r = client.Pay(0, 12345, "00000000", "F2026-0042");
//     if (r.Outcome == Outcome.Approved) { ... }
//
// The outcomes are chosen so that money is never lost: an empty result file after a run that may
// have reached the terminal is InDoubt (the client then asks `vendilox_ecr --last`), never "not
// paid".
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Text;

namespace Vendilox
{
    public enum Outcome
    {
        Approved, // the terminal approved: the money moved (a refund was made)
        Declined, // the terminal answered with a refusal: no money moved
        InDoubt,  // the terminal may have charged the card: the cashier checks it
        NotSent,  // nothing reached the terminal: the sale may be tried again
        Refused,  // the program refused the parameters: nothing was sent
        Error,    // the program could not be run or could not answer
    }

    /// <summary>One 12-line report of the result file.</summary>
    public sealed class Report
    {
        public string ResponseCode, TerminalNumber, BatchNumber, TypeCode, CardTypeCode, CardNumber,
            AuthorizationCode, Date, Time, AmountDigits, HeaderFlag;
        public string StatusText, TypeName, CardName, AmountText; // AmountText: "123,45"
        public string[] Lines;

        static bool IsCode(string code)
        {
            if (code.Length < 1 || code.Length > 3)
                return false;
            foreach (char c in code)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // Response code 0 ("Transakce zrušena" is the status of an approved refund).
        public bool Approved
        {
            get
            {
                return IsCode(ResponseCode) && int.Parse(ResponseCode) == 0 &&
                       (StatusText == "Transakce provedena" || StatusText == "Transakce zrušena");
            }
        }

        // A code of one to three digits other than success: the terminal refused.
        public bool Declined
        {
            get { return IsCode(ResponseCode) && int.Parse(ResponseCode) != 0; }
        }
    }

    public sealed class PaymentResult
    {
        public Outcome Outcome;
        public int? ExitCode;                  // of the run (of --last for Last())
        public List<Report> Reports = new List<Report>();
        public string Message = "";            // why, for the log and the cashier
        public List<string> Stderr = new List<string>(); // unattended lines, decoded
        public string LastJson;                // the answer of --last, when it was asked
        public string Classification;          // its "classification": known, in_doubt, not_sent
        public List<string> LastParams;        // its "params": the run's parameters

        public Report Report
        {
            get { return Reports.Count > 0 ? Reports[Reports.Count - 1] : null; }
        }
    }

    public sealed class VendiloxClient
    {
        static readonly string[] OperationTitles = {
            "Nákup na terminálu", "Storno platby", "Návrat transakce", "Uzávěrka terminálu" };
        static readonly string[] Labels = {
            "Stav po zpracování: ", "Číslo terminálu POS: ", "Číslo dávky: ", "Typ transakce: ",
            "Typ karty: ", "Číslo karty: ", "Autorizační kód: ", "Datum transakce: ",
            "Čas transakce: ", "Částka transakce: " };
        const double CloseTimerSeconds = 4.0; // from an outcome or time-out until closing is allowed
        // An approval closes the window by itself when the close timer ticks; a close request is
        // sent only well after that, should it have stayed open, so as not to meet its ending.
        const double SelfCloseGraceSeconds = 5.0;

        public readonly string Exe;
        public readonly string ResultFile;
        public bool Unattended;                // VENDILOX_UNATTENDED=1: no boxes, lines on stderr
        // After this a run still going gets close requests (keep it above 21 + 5 + Timeout + 5 s).
        public TimeSpan MaxWait = TimeSpan.FromSeconds(180);
        public Dictionary<string, string> Environment = new Dictionary<string, string>();

        /// <param name="resultFile">PathToTxt + "vendilox.txt"; by default beside the exe.</param>
        public VendiloxClient(string exe, string resultFile = null)
        {
            Exe = Path.GetFullPath(exe);
            ResultFile = resultFile ?? Path.Combine(Path.GetDirectoryName(Exe), "vendilox.txt");
        }

        /// <summary>The result file's code page. .NET Core and .NET 5+ know it only once the
        /// code-pages provider is registered; .NET Framework and mono know it without. Reflection
        /// lets the same file build on all of them.</summary>
        public static Encoding Windows1250
        {
            get
            {
                Type provider = Type.GetType(
                    "System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages");
                MethodInfo register = typeof(Encoding).GetMethod("RegisterProvider");
                if (provider != null && register != null)
                {
                    object instance = provider.GetProperty("Instance").GetValue(null, null);
                    register.Invoke(null, new object[] { instance });
                }
                return Encoding.GetEncoding(1250);
            }
        }

        /// <summary>One operation: type 0 purchase, 4 void, 10 refund, 60 closing; amount in
        /// hundredths. The auth code (8 characters) is required for every type.</summary>
        public PaymentResult Pay(int type, long amount, string authCode, string invoice = null,
                                 bool askLast = true)
        {
            var args = new List<string> { type.ToString(), amount.ToString(), authCode };
            if (!string.IsNullOrEmpty(invoice))
                args.Add(invoice);
            var result = new PaymentResult();
            List<string> stdout;
            int code;
            try
            {
                code = Run(args, result.Stderr, out stdout);
            }
            catch (Exception e)
            {
                result.Outcome = Outcome.Error;
                result.Message = "the program did not start: " + e.Message;
                return result;
            }
            result.ExitCode = code;
            var boxes = Boxes(result.Stderr);
            if (code != 0)
            {
                foreach (string box in boxes)
                {
                    int split = box.IndexOf(": ", StringComparison.Ordinal);
                    string caption = split < 0 ? box : box.Substring(0, split);
                    if (caption == "Chybné údaje" || caption == "Špatné údaje" ||
                        box.EndsWith("is not a valid integer value.", StringComparison.Ordinal))
                        return Set(result, Outcome.Refused, box);
                    if (caption == "vendilox_ecr") // another instance runs; this one did nothing
                        return Set(result, Outcome.Error, box);
                }
                // A link or program error: the request may or may not have gone out.
                Set(result, Outcome.InDoubt, boxes.Count > 0 ? string.Join("; ", boxes) : "exit code 1");
            }
            else
            {
                List<Report> reports = ReadReports();
                if (reports == null)
                    Set(result, Outcome.InDoubt, "result file unreadable");
                else if (reports.Count == 0)
                    Set(result, Outcome.InDoubt, "no response accepted (time-out or unknown message)");
                else
                {
                    result.Reports = reports;
                    result.Outcome = OutcomeOf(reports);
                }
            }
            if (result.Outcome == Outcome.InDoubt && askLast)
                Resolve(result, args);
            return result;
        }

        /// <summary>vendilox_ecr --last: what became of the last run, from the journal.</summary>
        public PaymentResult Last()
        {
            var result = new PaymentResult();
            List<string> stdout;
            int code;
            try
            {
                code = Run(new List<string> { "--last" }, result.Stderr, out stdout);
            }
            catch (Exception e)
            {
                return Set(result, Outcome.Error, "the program did not start: " + e.Message);
            }
            result.ExitCode = code;
            foreach (string line in stdout)
                if (line.StartsWith("{", StringComparison.Ordinal))
                    result.LastJson = line;
            if (result.LastJson != null)
            {
                result.Classification = Json.String(result.LastJson, "classification");
                result.LastParams = Json.StringArray(result.LastJson, "params");
            }
            List<Report> reports = ReadReports() ?? new List<Report>();
            string error = result.LastJson == null ? null : Json.String(result.LastJson, "error");
            result.Message = error ?? string.Join("; ", Boxes(result.Stderr));
            if (code == 0 && reports.Count > 0)
            {
                result.Reports = reports;
                result.Outcome = OutcomeOf(reports);
            }
            else if (code == 0 || code == 2)
                result.Outcome = Outcome.InDoubt;
            else if (code == 3)
                result.Outcome = Outcome.NotSent;
            else
            {
                result.Outcome = Outcome.Error;
                if (result.Message.Length == 0)
                    result.Message = "no answer from the journal";
            }
            return result;
        }

        // Asks --last about a run that left the outcome open; only an answer about this very run
        // (the same parameters) may settle it.
        void Resolve(PaymentResult result, List<string> args)
        {
            PaymentResult last = Last();
            result.LastJson = last.LastJson;
            result.Classification = last.Classification;
            result.LastParams = last.LastParams;
            bool same = last.LastParams != null && last.LastParams.Count == args.Count;
            for (int i = 0; same && i < args.Count; i++)
                same = last.LastParams[i] == args[i];
            if (!same)
            {
                result.Message += "; --last gave no answer about this run: ask it again later";
                return;
            }
            if (last.Outcome == Outcome.Approved || last.Outcome == Outcome.Declined ||
                last.Outcome == Outcome.NotSent)
            {
                result.Outcome = last.Outcome;
                result.Reports = last.Reports;
            }
            result.Message += "; --last: " + last.Classification;
        }

        static PaymentResult Set(PaymentResult result, Outcome outcome, string message)
        {
            result.Outcome = outcome;
            result.Message = message;
            return result;
        }

        static List<string> Boxes(List<string> stderr)
        {
            var boxes = new List<string>();
            foreach (string line in stderr)
                if (line.StartsWith("box: ", StringComparison.Ordinal))
                    boxes.Add(line.Substring(5));
            return boxes;
        }

        /// <summary>Every report an approval: Approved; every one a decline: Declined; else
        /// InDoubt (a code that is not a number, or reports that disagree).</summary>
        public static Outcome OutcomeOf(List<Report> reports)
        {
            bool approved = reports.Count > 0, declined = reports.Count > 0;
            foreach (Report r in reports)
            {
                approved &= r.Approved;
                declined &= r.Declined;
            }
            return approved ? Outcome.Approved : declined ? Outcome.Declined : Outcome.InDoubt;
        }

        List<Report> ReadReports()
        {
            try
            {
                return ParseReports(File.ReadAllBytes(ResultFile));
            }
            catch (IOException)
            {
                return null;
            }
            catch (UnauthorizedAccessException)
            {
                return null;
            }
            catch (ArgumentException)
            {
                return null; // no Windows-1250 in this runtime (.NET without the provider)
            }
            catch (NotSupportedException)
            {
                return null; // no Windows-1250 in this runtime (mono without its I18N.West)
            }
        }

        /// <summary>The reports of a result file, or null when it is not whole reports.</summary>
        public static List<Report> ParseReports(byte[] data)
        {
            var reports = new List<Report>();
            if (data.Length == 0)
                return reports;
            string text = Windows1250.GetString(data);
            if (!text.EndsWith("\r\n", StringComparison.Ordinal))
                return null;
            string[] lines = text.Substring(0, text.Length - 2).Split(new[] { "\r\n" }, StringSplitOptions.None);
            if (lines.Length % 12 != 0)
                return null;
            for (int start = 0; start < lines.Length; start += 12)
            {
                string[] columns = lines[start].Split('|');
                if (columns.Length != 12 || columns[11].Length != 0 || lines[start + 1] != new string('-', 35))
                    return null;
                var texts = new string[10];
                for (int i = 0; i < 10; i++)
                {
                    string line = lines[start + 2 + i];
                    if (!line.StartsWith(Labels[i], StringComparison.Ordinal))
                        return null;
                    texts[i] = line.Substring(Labels[i].Length);
                }
                if (!texts[9].EndsWith(" Kč", StringComparison.Ordinal))
                    return null;
                var lineCopy = new string[12];
                Array.Copy(lines, start, lineCopy, 0, 12);
                reports.Add(new Report {
                    ResponseCode = columns[0], TerminalNumber = columns[1], BatchNumber = columns[2],
                    TypeCode = columns[3], CardTypeCode = columns[4], CardNumber = columns[5],
                    AuthorizationCode = columns[6], Date = columns[7], Time = columns[8],
                    AmountDigits = columns[9], HeaderFlag = columns[10], StatusText = texts[0],
                    TypeName = texts[3], CardName = texts[4],
                    AmountText = texts[9].Substring(0, texts[9].Length - 3), Lines = lineCopy });
            }
            return reports;
        }

        /// <summary>An unattended line's text with its \xNN and \\ escapes undone.</summary>
        public static string Unescape(string text)
        {
            var sb = new StringBuilder();
            for (int i = 0; i < text.Length; i++)
            {
                if (text[i] == '\\' && i + 1 < text.Length && text[i + 1] == '\\')
                {
                    sb.Append('\\');
                    i++;
                }
                else if (text[i] == '\\' && i + 3 < text.Length && text[i + 1] == 'x')
                {
                    sb.Append((char)Convert.ToInt32(text.Substring(i + 2, 2), 16));
                    i += 3;
                }
                else
                    sb.Append(text[i]);
            }
            return sb.ToString();
        }

        static bool OnWindows
        {
            get { return System.Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        // The parameters as separate strings, no shell: ArgumentList where the runtime has it
        // (.NET Core 2.1+; mono has the property but ignores it); otherwise one command line
        // quoted for the parser that splits it again, the Windows one, or on mono under Linux a
        // POSIX shell-style one.
        static void SetArguments(ProcessStartInfo info, List<string> args)
        {
            PropertyInfo list = typeof(ProcessStartInfo).GetProperty("ArgumentList");
            if (list != null && Type.GetType("Mono.Runtime") == null)
            {
                var collection = (ICollection<string>)list.GetValue(info, null);
                foreach (string a in args)
                    collection.Add(a);
                return;
            }
            var line = new StringBuilder();
            foreach (string a in args)
            {
                if (line.Length > 0)
                    line.Append(' ');
                if (!OnWindows)
                {
                    line.Append('\'').Append(a.Replace("'", "'\\''")).Append('\'');
                    continue;
                }
                line.Append('"');
                int slashes = 0;
                foreach (char c in a)
                {
                    if (c == '\\')
                    {
                        slashes++;
                        continue;
                    }
                    // Backslashes are doubled only before a quote, as CommandLineToArgvW reads.
                    line.Append('\\', c == '"' ? slashes * 2 + 1 : slashes).Append(c);
                    slashes = 0;
                }
                line.Append('\\', slashes * 2).Append('"');
            }
            info.Arguments = line.ToString();
        }

        // The system's close command: taskkill without /F on Windows, SIGTERM elsewhere. The
        // program refuses it until it allows closing, so it never cuts a transaction short.
        static void RequestClose(Process process)
        {
            var info = OnWindows
                ? new ProcessStartInfo("taskkill", "/PID " + process.Id)
                : new ProcessStartInfo("kill", "-TERM " + process.Id);
            info.UseShellExecute = false;
            info.CreateNoWindow = true;
            try
            {
                using (Process p = Process.Start(info))
                    p.WaitForExit(10000);
            }
            catch (Exception)
            {
                // The next request is tried a second later.
            }
        }

        // Runs the program to its end, reading both of its outputs while it runs (never after it
        // ended: a full pipe would stop both sides). A run is never killed: past its time it
        // only gets close requests.
        int Run(List<string> args, List<string> stderr, out List<string> stdout)
        {
            var info = new ProcessStartInfo(Exe);
            SetArguments(info, args);
            info.UseShellExecute = false;
            info.CreateNoWindow = false;
            info.RedirectStandardError = true;
            info.RedirectStandardOutput = true;
            info.StandardErrorEncoding = Encoding.UTF8;
            info.StandardOutputEncoding = Encoding.UTF8;
            foreach (KeyValuePair<string, string> pair in Environment)
                info.EnvironmentVariables[pair.Key] = pair.Value;
            if (Unattended)
                info.EnvironmentVariables["VENDILOX_UNATTENDED"] = "1";

            var outLines = new List<string>();
            var gate = new object();
            var clock = Stopwatch.StartNew();
            double closeFrom = -1; // seconds: when to ask to close, from the first outcome caption
            using (var process = new Process())
            {
                process.StartInfo = info;
                process.ErrorDataReceived += (sender, e) =>
                {
                    if (e.Data == null || !(e.Data.StartsWith("box: ", StringComparison.Ordinal) ||
                                            e.Data.StartsWith("status: ", StringComparison.Ordinal) ||
                                            e.Data.StartsWith("log: ", StringComparison.Ordinal)))
                        return; // the end, or the toolkit's own lines
                    string line = Unescape(e.Data);
                    lock (gate)
                    {
                        stderr.Add(line);
                        if (closeFrom < 0 && line.StartsWith("status: ", StringComparison.Ordinal))
                        {
                            string[] parts = line.Split(new[] { ' ' }, 3);
                            // The operation's title says the run goes on; anything else is an
                            // outcome or a time-out.
                            if (parts.Length == 3 && Array.IndexOf(OperationTitles, parts[2]) < 0)
                            {
                                bool approval = parts[2] == "Transakce provedena" ||
                                                parts[2] == "Transakce zrušena";
                                closeFrom = clock.Elapsed.TotalSeconds + CloseTimerSeconds +
                                            (approval ? SelfCloseGraceSeconds : 0.5);
                            }
                        }
                    }
                };
                process.OutputDataReceived += (sender, e) =>
                {
                    if (e.Data != null)
                        lock (gate)
                            outLines.Add(e.Data);
                };
                process.Start();
                process.BeginErrorReadLine();
                process.BeginOutputReadLine();
                double nextClose = -1;
                while (!process.WaitForExit(50))
                {
                    double now = clock.Elapsed.TotalSeconds, due = MaxWait.TotalSeconds;
                    lock (gate)
                        if (closeFrom >= 0)
                            due = Math.Min(due, closeFrom);
                    // Once an outcome or a time-out was shown, the window closes by itself four
                    // seconds later or stays open for a user: then it is asked to close.
                    if (now >= due && now >= nextClose)
                    {
                        RequestClose(process);
                        nextClose = now + 1.0;
                    }
                }
                process.WaitForExit(); // the rest of both outputs
                lock (gate)
                    stdout = new List<string>(outLines);
                return process.ExitCode;
            }
        }
    }

    /// <summary>Just enough JSON for the answer of --last: the value of a key anywhere in it.
    /// The keys it is asked for are unique in that answer.</summary>
    static class Json
    {
        static int ValueAt(string json, string key)
        {
            string quoted = "\"" + key + "\"";
            int at = json.IndexOf(quoted, StringComparison.Ordinal);
            while (at >= 0)
            {
                int i = at + quoted.Length;
                while (i < json.Length && json[i] == ' ')
                    i++;
                if (i < json.Length && json[i] == ':')
                {
                    i++;
                    while (i < json.Length && json[i] == ' ')
                        i++;
                    return i;
                }
                at = json.IndexOf(quoted, at + 1, StringComparison.Ordinal);
            }
            return -1;
        }

        // A JSON string starting at i (its opening quote); i ends after the closing quote.
        static string ReadString(string json, ref int i)
        {
            var sb = new StringBuilder();
            for (i++; i < json.Length && json[i] != '"'; i++)
            {
                if (json[i] != '\\')
                {
                    sb.Append(json[i]);
                    continue;
                }
                char c = json[++i];
                switch (c)
                {
                    case 'n': sb.Append('\n'); break;
                    case 'r': sb.Append('\r'); break;
                    case 't': sb.Append('\t'); break;
                    case 'b': sb.Append('\b'); break;
                    case 'f': sb.Append('\f'); break;
                    case 'u':
                        sb.Append((char)Convert.ToInt32(json.Substring(i + 1, 4), 16));
                        i += 4;
                        break;
                    default: sb.Append(c); break;
                }
            }
            i++;
            return sb.ToString();
        }

        public static string String(string json, string key)
        {
            int i = ValueAt(json, key);
            return i >= 0 && i < json.Length && json[i] == '"' ? ReadString(json, ref i) : null;
        }

        public static List<string> StringArray(string json, string key)
        {
            int i = ValueAt(json, key);
            if (i < 0 || i >= json.Length || json[i] != '[')
                return null;
            var items = new List<string>();
            for (i++; i < json.Length && json[i] != ']';)
            {
                if (json[i] == '"')
                    items.Add(ReadString(json, ref i));
                else
                    i++;
            }
            return items;
        }
    }
}
