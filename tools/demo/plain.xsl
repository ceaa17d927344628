<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:n1="urn:hl7-org:v3">
	<xsl:output method="html" encoding="utf-8"/>
	<xsl:template match="/">
		<html>
			<head>
				<style type="text/css">body { font: 13px Arial, sans-serif; } h2 { color: #1d3f6e; } td, th { border: 1px solid #999; padding: 2px 6px; } table { border-collapse: collapse; }</style>
			</head>
			<body>
				<h2><xsl:value-of select="/n1:ClinicalDocument/n1:title"/></h2>
				<p>Пациент: <xsl:value-of select="//n1:patient/n1:name/n1:family"/><xsl:text> </xsl:text><xsl:value-of select="//n1:patient/n1:name/n1:given[1]"/><xsl:text> </xsl:text><xsl:value-of select="//n1:patient/n1:name/n1:given[2]"/></p>
				<xsl:for-each select="//n1:section">
					<h3><xsl:value-of select="n1:title"/></h3>
					<xsl:copy-of select="n1:text/node()"/>
				</xsl:for-each>
			</body>
		</html>
	</xsl:template>
</xsl:stylesheet>
