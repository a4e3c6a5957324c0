// A small command line around VendiloxClient.cs, the copy-and-use example as a program:
//     mono VendiloxDemo.exe [--unattended] EXE pay TYPE AMOUNT AUTHCODE [INVOICE]
//     mono VendiloxDemo.exe [--unattended] EXE last
// prints the outcome and the fields of the last report as key=value lines in UTF-8.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using Vendilox;

static class VendiloxDemo
{
    static int Main(string[] argv)
    {
        var args = new List<string>(argv);
        bool unattended = args.Remove("--unattended");
        if (args.Count < 2 || (args[1] == "pay" ? args.Count != 5 && args.Count != 6 : args[1] != "last"))
        {
            Console.Error.WriteLine("usage: VendiloxDemo [--unattended] EXE pay TYPE AMOUNT AUTHCODE [INVOICE] | EXE last");
            return 2;
        }
        var client = new VendiloxClient(args[0]) { Unattended = unattended };
        PaymentResult r = args[1] == "pay"
            ? client.Pay(int.Parse(args[2]), long.Parse(args[3]), args[4], args.Count == 6 ? args[5] : null)
            : client.Last();
        Report report = r.Report;
        var text = new StringBuilder();
        Action<string, string> put = (k, v) => text.Append(k).Append('=').Append(v ?? "").Append('\n');
        put("outcome", r.Outcome.ToString());
        put("exit_code", r.ExitCode.HasValue ? r.ExitCode.Value.ToString() : "");
        put("reports", r.Reports.Count.ToString());
        put("response_code", report == null ? "" : report.ResponseCode);
        put("status", report == null ? "" : report.StatusText);
        put("type_name", report == null ? "" : report.TypeName);
        put("auth_code", report == null ? "" : report.AuthorizationCode);
        put("amount_text", report == null ? "" : report.AmountText);
        put("classification", r.Classification);
        put("stderr_lines", r.Stderr.Count.ToString());
        put("message", r.Message);
        byte[] bytes = new UTF8Encoding(false).GetBytes(text.ToString());
        using (Stream stdout = Console.OpenStandardOutput())
            stdout.Write(bytes, 0, bytes.Length);
        return 0;
    }
}
